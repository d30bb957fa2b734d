// The camera models that the camera-data library knows, read from its data
// file: for each model and property, a descriptor in library layout and/or a
// value in native form, optionally varying with a dependency value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varlisk {

using Bytes = std::vector<uint8_t>;

struct Answer {
  std::optional<Bytes> descriptor;  // library layout
  std::optional<Bytes> value;       // native form
};

struct Property {
  Answer base;
  // Chosen by the first entry of the dependency value list when one matches.
  std::map<uint32_t, Answer> byDependency;
  // The size a descriptor size query reports: the largest of all answers.
  uint32_t largestDescriptor = 0;

  const Answer& For(const uint32_t* dependencyValues) const;
};

struct Model {
  std::string name;
  std::map<uint16_t, Property> properties;
};

class Catalog {
 public:
  // Parses a whole data file. On any error nothing is kept, and error says
  // which model and property it was.
  static bool Parse(const std::string& text, Catalog* out, std::string* error);

  const Property* Find(const char* modelName, uint32_t code) const;
  const std::vector<Model>& models() const { return models_; }

 private:
  std::vector<Model> models_;
};

}  // namespace varlisk
