// The quick-start layer in one include: parameter objects, the plug-in base and
// the effect base.
#pragma once

#include "FFGLEffect.h"
#include "FFGLParams.h"
#include "FFGLQSPlugin.h"
