// props, get-prop and set-prop: device properties with readable names and values.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

#include "core/command_context.h"
#include "commands/commands.h"
#include "text/output.h"
#include "text/property_names.h"
#include "text/ptp_names.h"
#include "text/result_names.h"
#include "core/tool_error.h"

namespace ptpctl {
namespace {

// Lists, shows and sets device properties. A name or code given by the user becomes a 16-bit code,
// is checked against the properties the camera reports, and is then used to read a descriptor
// holding type, current value and allowed values. The same descriptor feeds the JSON and text
// printers and, when setting, the check of the new value. Setting reads the descriptor twice,
// before and after the change, so the output shows the value the camera reports afterwards and not
// merely the one sent.
struct GetPropOptions {
  std::string name;
};

// The value stays text here because its meaning depends on the property's data type, which is
// known only after the descriptor has been read.
struct SetPropOptions {
  std::string name;
  std::string value;
  bool raw = false;
  // Skips both the read-only test and the check of the value. CheckedValue is then not called, so
  // --nearest has no effect beside it.
  bool noCheck = false;
  bool nearest = false;
};

// Picks the JSON type from the PTP data type, so the order of the tests matters: strings and
// arrays are settled before the scalar fields are looked at. Integers are held as int64_t and cast
// for unsigned types; without the cast, an unsigned 64-bit value with its top bit set would come
// out negative.
nlohmann::json RawJson(const sdk::PropertyValue& v) {
  if (IsStringType(v.dataType)) return v.text;
  if (IsArrayType(v.dataType)) {
    nlohmann::json a = nlohmann::json::array();
    for (int64_t e : v.elements) {
      if (IsSignedType(v.dataType)) a.push_back(e);
      else a.push_back(uint64_t(e));
    }
    return a;
  }
  // A filled wide field means the number is not taken from integer, so it is written as text.
  if (!v.wide.empty()) return FormatRawValue(v);
  if (IsSignedType(v.dataType)) return v.integer;
  return uint64_t(v.integer);
}

nlohmann::json ValueJson(uint16_t code, const sdk::PropertyValue& v) {
  // A string is its own text; the quotes FormatValue adds are for the terminal.
  const std::string text = IsStringType(v.dataType) ? v.text : FormatValue(code, v);
  return {{"raw", RawJson(v)}, {"text", text}};
}

nlohmann::json DescriptorJson(const sdk::PropertyDesc& d) {
  nlohmann::json j = {{"code", Hex16(d.code)},
                      {"name", PropertyName(d.code)},
                      {"type", DataTypeName(d.dataType)},
                      {"settable", d.settable},
                      {"value", ValueJson(d.code, d.current)},
                      {"factoryDefault", ValueJson(d.code, d.factoryDefault)}};
  // Form 1 is a range and form 2 a list of values; any other form is reported as none, with no
  // limits attached.
  if (d.form == 1) {
    j["form"] = "range";
    j["range"] = {{"minimum", ValueJson(d.code, d.minimum)},
                  {"maximum", ValueJson(d.code, d.maximum)},
                  {"step", ValueJson(d.code, d.step)}};
  } else if (d.form == 2) {
    j["form"] = "enumeration";
    nlohmann::json allowed = nlohmann::json::array();
    for (const sdk::PropertyValue& v : d.values) allowed.push_back(ValueJson(d.code, v));
    j["allowed"] = allowed;
  } else {
    j["form"] = "none";
  }
  return j;
}

// Adds the raw value in brackets only when it differs from the readable text, so a plain number is
// not shown twice. Printable is applied after the comparison, to both parts.
std::string ValueText(uint16_t code, const sdk::PropertyValue& v) {
  const std::string text = FormatValue(code, v);
  const std::string raw = FormatRawValue(v);
  return text == raw ? Printable(text) : Printable(text) + "  [" + Printable(raw) + "]";
}

// Returns an empty string for a property without a range or list; PrintDescriptor tests for that
// before it writes the separator.
std::string AllowedText(const sdk::PropertyDesc& d) {
  if (d.form == 1) {
    return "range " + FormatValue(d.code, d.minimum) + " .. " + FormatValue(d.code, d.maximum) +
           ", step " + FormatRawValue(d.step);
  }
  if (d.form == 2) {
    std::string out = "one of";
    size_t shown = 0;
    for (const sdk::PropertyValue& v : d.values) {
      // The counter goes up before the test, so 32 values are shown in full, while a list of 40
      // shows the first 32 and then "... (40 values)".
      if (++shown > 32) {
        out += " ... (" + std::to_string(d.values.size()) + " values)";
        break;
      }
      out += (shown > 1 ? ", " : " ") + Printable(FormatValue(d.code, v));
    }
    return out;
  }
  return "";
}

void PrintDescriptor(const sdk::PropertyDesc& d) {
  std::cout << PropertyName(d.code);
  // PropertyName can return the hex code itself; the code in parentheses is left out then, as it
  // would only repeat the name.
  if (PropertyName(d.code) != Hex16(d.code)) std::cout << " (" << Hex16(d.code) << ")";
  std::cout << " = " << ValueText(d.code, d.current) << '\n'
            << "    " << DataTypeName(d.dataType) << ", " << (d.settable ? "settable" : "read-only");
  const std::string allowed = AllowedText(d);
  if (!allowed.empty()) std::cout << "; " << allowed;
  std::cout << '\n';
}

// Turns a name or code into a property code without asking the camera. On failure the message
// lists every known name, so the user can correct the input from it.
uint16_t PropertyCode(const std::string& name) {
  uint16_t code = 0;
  if (!ParsePropertyName(name, &code)) {
    std::string known;
    for (const std::string& n : KnownPropertyNames()) known += " " + n;
    throw ToolError(kExitUsage, "unknown property \"" + name + "\"; give a code (0x5005) or one of:" + known);
  }
  return code;
}

// Reads the properties one by one and keeps going when one fails: the failure takes that
// property's place in the list, as an "error" entry in JSON or as a line of text.
void RunProps() {
  CommandContext& ctx = Context();
  sdk::Session& session = ctx.OpenSession();
  const sdk::DeviceInfo& info = ctx.Info();
  nlohmann::json list = nlohmann::json::array();
  for (uint16_t code : info.properties) {
    try {
      const sdk::PropertyDesc d = Take(session.Property(code), "reading property " + Hex16(code));
      if (ctx.options.json) list.push_back(DescriptorJson(d));
      else PrintDescriptor(d);
    } catch (const ToolError& e) {
      // Cancelling must end the whole listing, not count as one unreadable property.
      if (e.status() == kExitCancelled) throw;
      if (ctx.options.json) {
        list.push_back({{"code", Hex16(code)}, {"name", PropertyName(code)}, {"error", ErrorJson(e)}});
      } else {
        std::cout << PropertyName(code) << ": " << Printable(e.what()) << '\n';
      }
    }
  }
  if (ctx.options.json) PrintJson({{"properties", list}});
}

// A property the camera does not list is not found, like a missing file.
uint16_t OfferedProperty(const std::string& name) {
  // Parsed first, so a misspelt name is a usage error before the camera's list is consulted.
  const uint16_t code = PropertyCode(name);
  const std::vector<uint16_t>& offered = Context().Info().properties;
  if (std::find(offered.begin(), offered.end(), code) == offered.end()) {
    throw ToolError(kExitNotFound, "the camera has no property " + PropertyName(code) + " (see ptpctl props)");
  }
  return code;
}

void RunGetProp(const GetPropOptions& options) {
  CommandContext& ctx = Context();
  const uint16_t code = OfferedProperty(options.name);
  const sdk::PropertyDesc d = Take(ctx.OpenSession().Property(code), "reading property " + Hex16(code));
  if (ctx.options.json) PrintJson(DescriptorJson(d));
  else PrintDescriptor(d);
}

// A value the camera takes exactly, or (with --nearest) the allowed one
// nearest to it: 1/8000 s is no multiple of the 1/10000 s that exposure
// times count in, and rounding it in silence would set another speed.
sdk::PropertyValue CheckedValue(const sdk::PropertyDesc& d, const sdk::PropertyValue& value, double wanted,
                       const SetPropOptions& options, std::string* note) {
  // Here wanted is the request in the camera's own unit before rounding. 1/8000 s counted in
  // 1/10000 s is 1.25, which is 0.25 away from the integer 1 and so not exact; 1/125 s is 80 and
  // passes. The small tolerance absorbs floating-point error.
  const bool exact = std::fabs(wanted - double(value.integer)) < 1e-6;
  // An exact and allowed value is returned untouched, so --nearest changes nothing for it.
  if (exact && d.allows(value)) return value;
  const std::vector<sdk::PropertyValue> nearest = d.nearestAllowed(wanted);
  const std::string name = PropertyName(d.code);
  const std::string asked = "\"" + options.value + "\"";
  if (nearest.empty()) {
    throw ToolError(kExitUsage, asked + " is not allowed for " + name + ": " + AllowedText(d) +
                                    " (--no-check sends it anyway)");
  }
  if (options.nearest) {
    sdk::PropertyValue chosen = nearest.front();
    // Compares the first and last candidates by distance; the strict test keeps the first on a
    // tie. For 1.25 between 1 and 2 the distances are 0.25 and 0.75, so 1 is chosen.
    if (nearest.size() > 1 && std::fabs(double(nearest.back().integer) - wanted) <
                                  std::fabs(double(chosen.integer) - wanted)) {
      chosen = nearest.back();
    }
    *note = name + ": " + asked + " is not a value the camera takes; setting the nearest, " +
            FormatValue(d.code, chosen);
    return chosen;
  }
  std::string named;
  for (const sdk::PropertyValue& v : nearest) named += (named.empty() ? "" : " and ") + FormatValue(d.code, v);
  std::string message = asked + " is not allowed for " + name + "; the nearest allowed: " + named;
  const std::string allowed = AllowedText(d);
  if (!allowed.empty()) message += " (" + allowed + ")";
  throw ToolError(kExitUsage, message + "; --nearest takes the nearest, --no-check sends it anyway");
}

// The order is fixed: the descriptor gives the data type for parsing and the limits for checking,
// so it must be read before the value can be understood.
void RunSetProp(const SetPropOptions& options) {
  CommandContext& ctx = Context();
  const uint16_t code = OfferedProperty(options.name);
  sdk::Session& session = ctx.OpenSession();
  const sdk::PropertyDesc before = Take(session.Property(code), "reading property " + Hex16(code));
  if (!before.settable && !options.noCheck) {
    throw ToolError(kExitUsage, PropertyName(code) + " is read-only on this camera");
  }
  double wanted = 0;
  // Fills wanted with the unrounded number beside the parsed value; CheckedValue needs both to
  // notice a rounding.
  sdk::PropertyValue value = ParseValue(code, before.dataType, options.value, options.raw, &wanted);
  std::string note;
  if (!options.noCheck) value = CheckedValue(before, value, wanted, options, &note);
  // Checked above against the descriptor just read, or deliberately not (--no-check).
  Take(session.SetPropertyUnchecked(code, value), "setting " + PropertyName(code));
  // Read again because the camera may hold something other than what was sent; this reading is
  // what gets reported.
  const sdk::PropertyDesc after = Take(session.Property(code), "reading property " + Hex16(code));
  // The note is held back until the set and the second read are done, and goes to standard error
  // to keep it apart from the result.
  if (!note.empty() && !ctx.options.json) std::cerr << "ptpctl: " << Printable(note) << '\n';
  if (ctx.options.json) {
    nlohmann::json j = {{"code", Hex16(code)}, {"name", PropertyName(code)},
                        {"previous", ValueJson(code, before.current)}, {"value", ValueJson(code, after.current)}};
    if (!note.empty()) j["requested"] = options.value;  // --nearest chose "value" for it
    PrintJson(j);
  } else {
    std::cout << PropertyName(code) << ": " << ValueText(code, before.current) << " -> "
              << ValueText(code, after.current) << '\n';
  }
}

}  // namespace

// props takes no options, so RunProps is the callback itself. The other two capture a shared
// pointer, since CLI11 writes into their fields after this function returns.
void AddPropertyCommands(CLI::App& app) {
  app.add_subcommand("props",
                     "List every property of the camera with its readable name, value and allowed "
                     "range or values")
      ->footer("Examples:\n  ptpctl props\n  ptpctl --json props")
      ->callback(RunProps);

  auto get = std::make_shared<GetPropOptions>();
  CLI::App* getProp = app.add_subcommand("get-prop", "Show one property: its value and allowed values");
  getProp->add_option("property", get->name, "Name (whitebalance, fnumber, iso, ...) or code (0x5005)")->required();
  getProp->footer("Examples:\n  ptpctl get-prop whitebalance\n  ptpctl get-prop 0xD00C\n  ptpctl --json get-prop iso");
  getProp->callback([get] { RunGetProp(*get); });

  auto set = std::make_shared<SetPropOptions>();
  CLI::App* setProp = app.add_subcommand("set-prop", "Set a property from a readable value or a raw one");
  setProp->footer(
      "Readable values: names for enumerated properties (whitebalance daylight, focusmode manual),\n"
      "f-numbers (fnumber 5.6 or f/5.6), exposure times in seconds (exposuretime 1/125 or 2),\n"
      "focal lengths in mm, exposure bias in EV (+0.7), percentages. --raw or a raw: prefix takes\n"
      "the camera's own number (fnumber --raw 560). The value is checked against the camera's\n"
      "allowed range or values first.\n\n"
      "Examples:\n  ptpctl set-prop whitebalance daylight\n  ptpctl set-prop fnumber 5.6\n"
      "  ptpctl set-prop exposuretime 1/125\n  ptpctl set-prop iso 400\n  ptpctl set-prop 0xD00C --raw 2");
  setProp->add_option("property", set->name, "Name (whitebalance, fnumber, iso, ...) or code (0x5005)")->required();
  setProp->add_option("value", set->value,
                      "The value: a name, a number in the property's own unit (f-number, seconds, "
                      "mm, EV, %), a string, or numbers separated by commas for an array")
      ->required();
  setProp->add_flag("--raw", set->raw, "The value is the camera's own number, not a readable one");
  setProp->add_flag("--no-check", set->noCheck, "Send the value even if the camera does not list it as allowed");
  setProp->add_flag("--nearest", set->nearest,
                    "Set the allowed value nearest to one the camera does not take, and say which");
  setProp->callback([set] { RunSetProp(*set); });
}

}  // namespace ptpctl
