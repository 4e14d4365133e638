// The headless host: everything tests and tools need in one include.
#pragma once

#include "host/gl_context.h"
#include "host/gl_resources.h"
#include "host/gl_state.h"
#include "host/image.h"
#include "host/music.h"
#include "host/plugin.h"
#include "host/render.h"
#include "host/test_card.h"
