/*
 * Creates the parameter objects through shared-pointer factories and stores each value as a plain
 * float. Only the option subclass checks its input: a value is kept when it truncates to an
 * existing entry index and replaced by 0 otherwise, so the stored value can still carry a
 * fraction.
 */
#include "FFGLParams.h"

#include <cmath>
#include <utility>

namespace ffglqs {

std::shared_ptr<Param> Param::Create(std::string name) {
  return std::make_shared<Param>(std::move(name), FF_TYPE_STANDARD, 0.0f);
}

std::shared_ptr<Param> Param::Create(std::string name, uint32_t type, float defaultValue) {
  return std::make_shared<Param>(std::move(name), type, defaultValue);
}

Param::Param(std::string paramName, uint32_t paramType, float initialValue)
    : name(std::move(paramName)), type(paramType), value(initialValue) {}

Param::~Param() = default;

void Param::SetValue(float newValue) { value = newValue; }

std::shared_ptr<ParamRange> ParamRange::Create(std::string name, float defaultValue, RangeStruct range) {
  return std::make_shared<ParamRange>(std::move(name), defaultValue, range);
}

ParamRange::ParamRange(std::string paramName, float defaultValue, RangeStruct paramRange)
    : Param(std::move(paramName), FF_TYPE_STANDARD, defaultValue), range(paramRange) {}

std::shared_ptr<ParamOption> ParamOption::Create(std::string name, Options options, size_t defaultOption) {
  return std::make_shared<ParamOption>(std::move(name), std::move(options), defaultOption);
}

// A default past the end of the list falls back to entry 0; with an empty list the value is 0 yet
// names no entry.
ParamOption::ParamOption(std::string paramName, Options optionList, size_t defaultOption)
    : Param(std::move(paramName), FF_TYPE_OPTION, 0.0f), options(std::move(optionList)) {
  // The value of an option parameter is the index of its entry.
  value = defaultOption < options.size() ? static_cast<float>(defaultOption) : 0.0f;
}

int ParamOption::OptionIndexOf(float candidate) const {
  // Compare in floating point first: NaN fails both tests and nothing out of
  // range is ever converted to an integer.
  const float count = static_cast<float>(options.size());
  // With three options, 2.9 passes and truncates to 2 and -0.5 passes and truncates to 0, while
  // 3.0 and -1.0 fail.
  if (!(candidate > -1.0f && candidate < count))
    return -1;
  return static_cast<int>(std::trunc(candidate));
}

// A value of 1.7 is stored as 1.7 and names entry 1.
void ParamOption::SetValue(float newValue) { value = OptionIndexOf(newValue) >= 0 ? newValue : 0.0f; }

std::shared_ptr<ParamBool> ParamBool::Create(std::string name, bool defaultValue) {
  return std::make_shared<ParamBool>(std::move(name), defaultValue);
}

ParamBool::ParamBool(std::string paramName, bool defaultValue)
    : Param(std::move(paramName), FF_TYPE_BOOLEAN, defaultValue ? 1.0f : 0.0f) {}

} // namespace ffglqs
