// The quick-start layer's parameter objects. Each one is a named, typed float
// stored exactly as set; the plug-in holds them in index order and the kit turns
// each into a shader uniform of the same name.
#pragma once

#include "ffgl/FFGL.h"

#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

class Param {
public:
  static std::shared_ptr<Param> Create(std::string name);
  static std::shared_ptr<Param> Create(std::string name, uint32_t type, float defaultValue);

  Param(std::string name, uint32_t type, float value);
  virtual ~Param();

  const std::string& GetName() const { return name; }
  uint32_t GetType() const { return type; }
  float GetValue() const { return value; }
  // Stores the value as given: no clamping, no rounding.
  virtual void SetValue(float newValue);

protected:
  std::string name;
  uint32_t type;
  float value;
};

// A standard parameter with the range the host shows for it.
class ParamRange : public Param {
public:
  static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, RangeStruct range);

  ParamRange(std::string name, float defaultValue, RangeStruct range);

  RangeStruct GetRange() const { return range; }

private:
  RangeStruct range;
};

// An option list. The host sends the index of the chosen entry; a value names
// entry i when it truncates toward zero to i.
class ParamOption : public Param {
public:
  struct Option {
    std::string name;
    float value = 0.0f;
  };
  using Options = std::vector<Option>;

  static std::shared_ptr<ParamOption> Create(std::string name, Options options, size_t defaultOption = 0);

  ParamOption(std::string name, Options options, size_t defaultOption);

  // The raw value when it names an entry, 0 otherwise.
  void SetValue(float newValue) override;

  const Options& GetOptions() const { return options; }
  // The entry a value names, or -1 when it names none (NaN, infinities,
  // anything that truncates outside 0 .. count - 1). Reads no entry.
  int OptionIndexOf(float candidate) const;
  // The entry the current value names, or -1.
  int GetCurrentOptionIndex() const { return OptionIndexOf(value); }

private:
  Options options;
};

// On/off; reaches the shader as a bool that is true for any nonzero value.
class ParamBool : public Param {
public:
  static std::shared_ptr<ParamBool> Create(std::string name, bool defaultValue = false);

  ParamBool(std::string name, bool defaultValue);

  bool GetBoolValue() const { return value != 0.0f; }
};

} // namespace ffglqs
