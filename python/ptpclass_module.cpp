// The Python module ptpclass: camera.hpp's sessions as Python objects. The
// GIL is released for every call into the library, so transfers, captures and
// waits leave other Python threads running; progress callables take it back.
#include <pybind11/functional.h>
#include <pybind11/pybind11.h>
#include <pybind11/eval.h>
#include <pybind11/stl.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "host/module_path.h"
#include "ptpclass/camera.hpp"
#include "ptpcore/code_names.h"

namespace py = pybind11;
namespace sdk = ptpclass::sdk;

namespace {

// ---------------------------------------------------------------- errors

PyObject* errorType = nullptr;
PyObject* cancelledType = nullptr;

[[noreturn]] void Raise(const sdk::Error& e) {
  PyObject* type = e.code() == sdk::kCancelled ? cancelledType : errorType;
  py::object error = py::reinterpret_borrow<py::object>(type)(e.what(), e.code(), e.name());
  PyErr_SetObject(type, error.ptr());
  throw py::error_already_set();
}

template <typename T>
T Take(sdk::Result<T>&& r) {
  if (!r) Raise(r.error());
  return std::move(*r);
}
void Take(sdk::Result<void>&& r) {
  if (!r) Raise(r.error());
}

// ---------------------------------------------------------------- the library

std::string ModuleDirectory() {
  static const int anchor = 0;
  const std::string self = host::ModulePathOf(&anchor);
  if (self.empty()) return ".";
  return std::filesystem::path(self).parent_path().string();
}

// $PTPCLASS_LIBRARY_DIR, else the wheel's ptpclass.libs beside this module,
// else the installed lib/ptpclass relative to it, else the build tree's lib.
std::filesystem::path LibraryDirectory() {
  if (const char* env = std::getenv("PTPCLASS_LIBRARY_DIR"); env != nullptr && *env != '\0') return env;
  const std::filesystem::path self = ModuleDirectory();
  for (const char* relative : {"ptpclass.libs", PTPCLASS_PYTHON_TO_MODULE_DIR, "../lib"}) {
    const std::filesystem::path candidate = self / relative;
    std::error_code ec;
    if (std::filesystem::exists(candidate / "libptpclass.so", ec)) return candidate.lexically_normal();
  }
  return self / PTPCLASS_PYTHON_TO_MODULE_DIR;
}

// Loaded once and kept for the life of the process: unloading it closes every
// session still open, which must not happen under Python objects that live on.
const sdk::Library& TheLibrary() {
  static const sdk::Library* library = nullptr;
  if (library == nullptr) library = new sdk::Library(Take(sdk::Library::Load(LibraryDirectory())));
  return *library;
}

// ---------------------------------------------------------------- names

struct NamedProperty {
  const char* name;
  uint16_t code;
  int scale;  // the Python value times scale is the camera's number
};

constexpr NamedProperty kProperties[] = {
    {"batterylevel", 0x5001, 1},       {"functionalmode", 0x5002, 1},
    {"imagesize", 0x5003, 1},          {"compressionsetting", 0x5004, 1},
    {"whitebalance", 0x5005, 1},       {"rgbgain", 0x5006, 1},
    {"fnumber", 0x5007, 100},          {"focallength", 0x5008, 100},
    {"focusdistance", 0x5009, 1},      {"focusmode", 0x500A, 1},
    {"exposuremeteringmode", 0x500B, 1}, {"flashmode", 0x500C, 1},
    {"exposuretime", 0x500D, 10000},   {"exposureprogrammode", 0x500E, 1},
    {"exposureindex", 0x500F, 1},      {"exposurebiascompensation", 0x5010, 1000},
    {"datetime", 0x5011, 1},           {"capturedelay", 0x5012, 1},
    {"stillcapturemode", 0x5013, 1},   {"contrast", 0x5014, 1},
    {"sharpness", 0x5015, 1},          {"digitalzoom", 0x5016, 10},
    {"effectmode", 0x5017, 1},         {"burstnumber", 0x5018, 1},
    {"burstinterval", 0x5019, 1},      {"timelapsenumber", 0x501A, 1},
    {"timelapseinterval", 0x501B, 1},  {"focusmeteringmode", 0x501C, 1},
    {"uploadurl", 0x501D, 1},          {"artist", 0x501E, 1},
    {"copyrightinfo", 0x501F, 1},
};

std::string EventName(uint16_t code) {
  const char* name = ptpcore::EventName(code);
  return name ? name : sdk::detail::Hex(code);
}

// A property key: a name (case, '-', '_' and spaces ignored) or a code.
NamedProperty Lookup(const py::handle& key) {
  if (py::isinstance<py::int_>(key)) {
    const int code = key.cast<int>();
    if (code < 0 || code > 0xFFFF) throw py::key_error("property codes are 16 bits");
    for (const NamedProperty& p : kProperties)
      if (p.code == code) return p;
    return {"", uint16_t(code), 1};
  }
  std::string wanted;
  for (char c : key.cast<std::string>())
    if (c != '-' && c != '_' && c != ' ') wanted += char(std::tolower(static_cast<unsigned char>(c)));
  for (const NamedProperty& p : kProperties)
    if (wanted == p.name) return p;
  throw py::key_error("unknown property " + key.cast<std::string>());
}

py::object ToPython(const sdk::PropertyValue& v, int scale) {
  if (v.dataType == 0) return py::none();
  if (v.isString()) return py::str(v.text);
  if (v.isArray()) return py::cast(v.elements);
  if (!v.wide.empty()) return py::bytes(reinterpret_cast<const char*>(v.wide.data()), v.wide.size());
  if (scale != 1) return py::float_(double(v.integer) / scale);
  if (v.elementSize() == 8 && !v.isSigned()) return py::int_(uint64_t(v.integer));
  return py::int_(v.integer);
}

// An aware datetime in UTC, or None.
py::object UtcTime(std::optional<std::chrono::sys_seconds> t) {
  if (!t) return py::none();
  py::module_ datetime = py::module_::import("datetime");
  return datetime.attr("datetime").attr("fromtimestamp")(t->time_since_epoch().count(),
                                                         datetime.attr("timezone").attr("utc"));
}

// ---------------------------------------------------------------- transfers

// Progress on the calling thread, with the GIL taken back for Python: a
// callable that returns False cancels, one that raises stops the transfer and
// its exception comes out of the call, and so does Ctrl-C (KeyboardInterrupt).
sdk::TransferOptions Options(const py::object& progress, const sdk::CancelToken* cancel) {
  sdk::TransferOptions options;
  options.cancel = cancel;
  const py::object* callable = progress.is_none() ? nullptr : &progress;
  options.progress = [callable](uint32_t percent) -> bool {
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (callable == nullptr) return true;
    const py::object answer = (*callable)(percent);
    return answer.is_none() || py::bool_(answer);
  };
  return options;
}

// ---------------------------------------------------------------- the session

class CameraSession;

class Properties {
 public:
  explicit Properties(CameraSession* session) : session_(session) {}
  py::object Get(const py::handle& key);
  void Set(const py::handle& key, const py::object& value);
  sdk::PropertyDesc Desc(const py::handle& key);
  bool Contains(const py::handle& key);

 private:
  CameraSession* session_;
};

// What the transport's event thread feeds: events() and capture() each take
// from their own queue, so neither steals the other's events.
struct EventQueues {
  sdk::EventQueue events;
  sdk::EventQueue captures;
};

class CameraSession {
 public:
  CameraSession(std::shared_ptr<EventQueues> queues, sdk::Session session)
      : queues_(std::move(queues)), session_(std::move(session)) {}

  sdk::Session& session() {
    if (!session_.isOpen()) {
      PyErr_SetString(errorType, "the session is closed");
      throw py::error_already_set();
    }
    return session_;
  }
  template <typename Call>
  auto Unlocked(Call call) {
    sdk::Session& s = session();
    py::gil_scoped_release release;
    return call(s);
  }

  void Close() {
    if (!session_.isOpen()) return;
    // The transport waits for a running event function before it closes; the
    // event function needs no GIL, but other threads may, so let them run.
    py::gil_scoped_release release;
    auto r = session_.Close();
    py::gil_scoped_acquire gil;
    Take(std::move(r));
  }

  sdk::EventQueue& events() { return queues_->events; }

  sdk::ObjectInfo Info(const py::handle& object) {
    if (py::isinstance<sdk::ObjectInfo>(object)) return object.cast<sdk::ObjectInfo>();
    const uint32_t handle = object.cast<uint32_t>();
    return Take(Unlocked([&](sdk::Session& s) { return s.GetObjectInfo(handle); }));
  }

  // Waits for the image that a capture added: ObjectAdded events for folders
  // the camera made on the way are passed over.
  sdk::ObjectInfo Capture(uint32_t storage, uint16_t format, double timeout) {
    sdk::Session& s = session();
    py::gil_scoped_release release;
    sdk::EventQueue& captures = queues_->captures;
    while (captures.Wait(std::chrono::milliseconds(0))) {
    }
    if (auto r = s.Capture(storage, format); !r) {
      py::gil_scoped_acquire gil;
      Raise(r.error());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto added = captures.WaitFor(sdk::event::kObjectAdded, left);
      if (!added) {
        py::gil_scoped_acquire gil;
        PyErr_SetString(PyExc_TimeoutError, "the camera reported no new image");
        throw py::error_already_set();
      }
      auto info = s.GetObjectInfo(added->value1);
      if (info && !info->isFolder()) return *info;
    }
  }

  // The capture's files downloaded into folder; a file that was shot and not
  // downloaded raises, naming it.
  py::list CaptureAndDownload(const std::string& folder, double exposure, bool noiseReduction, double margin,
                              uint32_t retries) {
    sdk::Session& s = session();
    sdk::Result<std::vector<sdk::CapturedFile>> r = sdk::Error(ptpclass::kBadArgument);
    {
      py::gil_scoped_release release;
      sdk::EventQueue& captures = queues_->captures;
      while (captures.Wait(std::chrono::milliseconds(0))) {
      }
      sdk::CaptureWait wait;
      wait.exposure = std::chrono::milliseconds(int64_t(exposure * 1000));
      wait.longExposureNoiseReduction = noiseReduction;
      wait.margin = std::chrono::milliseconds(int64_t(margin * 1000));
      wait.busy.retries = retries;
      wait.events = &captures;
      r = s.CaptureAndDownload(folder, wait);
    }
    std::vector<sdk::CapturedFile> files = Take(std::move(r));
    py::list out;
    for (const sdk::CapturedFile& f : files) {
      if (!f.ok()) Raise(sdk::Error(f.result, f.object.filename() + " was captured but not downloaded"));
      out.append(py::make_tuple(f.object, f.path.string()));
    }
    return out;
  }

  Properties props() { return Properties(this); }

 private:
  std::shared_ptr<EventQueues> queues_;
  sdk::Session session_;
};

py::object Properties::Get(const py::handle& key) {
  const NamedProperty p = Lookup(key);
  auto desc = Take(session_->Unlocked([&](sdk::Session& s) { return s.Property(p.code); }));
  return ToPython(desc.current, p.scale);
}

sdk::PropertyDesc Properties::Desc(const py::handle& key) {
  const NamedProperty p = Lookup(key);
  return Take(session_->Unlocked([&](sdk::Session& s) { return s.Property(p.code); }));
}

bool Properties::Contains(const py::handle& key) {
  std::optional<NamedProperty> p;
  try {
    p = Lookup(key);
  } catch (const py::key_error&) {
    return false;
  }
  return session_->Unlocked([&](sdk::Session& s) { return s.Property(p->code).ok(); });
}

void Properties::Set(const py::handle& key, const py::object& value) {
  const NamedProperty p = Lookup(key);
  sdk::PropertyValue v;
  if (py::isinstance<py::str>(value)) {
    v = sdk::PropertyValue::String(value.cast<std::string>());
  } else {
    // Numbers and lists take the property's own data type.
    const sdk::PropertyDesc desc = Desc(key);
    v.dataType = desc.dataType;
    if (v.isString()) throw py::type_error("property takes a string");
    if (v.isArray()) {
      v.elements = value.cast<std::vector<int64_t>>();
    } else if (py::isinstance<py::float_>(value) || p.scale != 1) {
      const double scaled = value.cast<double>() * p.scale;
      if (!std::isfinite(scaled) || std::fabs(scaled) > 9.2e18) throw py::value_error("value out of range");
      v.integer = std::llround(scaled);
    } else {
      v.integer = value.cast<int64_t>();
    }
  }
  Take(session_->Unlocked([&](sdk::Session& s) { return s.SetProperty(p.code, v); }));
}

std::shared_ptr<CameraSession> Open(const py::object& which) {
  const sdk::Library& library = TheLibrary();
  auto cameras = Take([&] {
    py::gil_scoped_release release;
    return library.Cameras();
  }());
  const sdk::Camera* chosen = nullptr;
  if (which.is_none()) {
    if (!cameras.empty()) chosen = &cameras.front();
  } else if (py::isinstance<sdk::Camera>(which)) {
    const sdk::Camera& given = which.cast<const sdk::Camera&>();
    for (const sdk::Camera& c : cameras)
      if (std::memcmp(&c.entry, &given.entry, sizeof c.entry) == 0) chosen = &c;
    if (chosen == nullptr) chosen = &given;
  } else {
    const std::string name = which.cast<std::string>();
    for (const sdk::Camera& c : cameras)
      if (c.name() == name && chosen == nullptr) chosen = &c;
  }
  if (chosen == nullptr) {
    const std::string wanted = which.is_none() ? std::string() : which.cast<std::string>();
    std::string message;
    {
      py::gil_scoped_release release;
      message = library.NotAttached(wanted);
    }
    Raise(sdk::Error(ptpclass::kBadArgument, message));
  }
  // The queues exist before the open, since events may come at once.
  auto queues = std::make_shared<EventQueues>();
  const sdk::Camera camera = *chosen;
  auto session = Take([&] {
    py::gil_scoped_release release;
    return library.Open(camera, [queues](const sdk::Event& e) {
      queues->events.Push(e);
      queues->captures.Push(e);
    });
  }());
  return std::make_shared<CameraSession>(std::move(queues), std::move(session));
}

// A Python iterator that calls next() until it returns None.
py::iterator Iterate(py::cpp_function next) {
  return py::reinterpret_steal<py::iterator>(
      py::module_::import("builtins").attr("iter")(std::move(next), py::none()).release());
}

// Each step reads one ObjectInfo; objects gone meanwhile are passed over.
py::iterator Objects(std::shared_ptr<CameraSession> s, uint32_t storage, uint16_t format, uint32_t parent,
                     bool folders) {
  auto handles = Take(s->Unlocked([&](sdk::Session& x) { return x.ObjectHandles(storage, format, parent); }));
  auto at = std::make_shared<size_t>(0);
  return Iterate(py::cpp_function([s, handles = std::move(handles), at, folders]() -> py::object {
    while (*at < handles.size()) {
      const uint32_t handle = handles[(*at)++];
      auto info = s->Unlocked([&](sdk::Session& x) { return x.GetObjectInfo(handle); });
      if (info && (folders || !info->isFolder())) return py::cast(*info);
    }
    return py::none();
  }));
}

}  // namespace

PYBIND11_MODULE(ptpclass, m) {
  m.doc() = "Camera control over PTP: list cameras, browse, download, capture, properties, events.";

  py::dict namespace_;
  py::exec(R"(
class Error(RuntimeError):
    """A failed camera call; code is the library's result code, name its identifier."""
    def __init__(self, message, code=0, name=""):
        super().__init__(message)
        self.code = code
        self.name = name

class Cancelled(Error):
    """The transfer was cancelled (a CancelToken, or a progress callable that returned False)."""
)", py::globals(), namespace_);
  py::object error = namespace_["Error"];
  py::object cancelled = namespace_["Cancelled"];
  error.attr("__module__") = "ptpclass";
  cancelled.attr("__module__") = "ptpclass";
  m.attr("Error") = error;
  m.attr("Cancelled") = cancelled;
  errorType = error.inc_ref().ptr();
  cancelledType = cancelled.inc_ref().ptr();

  m.attr("ALL_STORAGES") = sdk::kAllStorages;
  m.attr("ROOT_ONLY") = sdk::kRootOnly;
  m.def("result_name", &sdk::ResultName, py::arg("code"), "The identifier of a result code.");
  m.def("result_message", &sdk::ResultMessage, py::arg("code"), "A result code in words, with its code.");
  py::list results;
  for (const ptpclass::ResultEntry& entry : ptpclass::kResultTable) {
    if (entry.kind == ptpclass::ResultKind::kEventFlag) continue;
    results.append(py::make_tuple(entry.code, entry.identifier, entry.words));
  }
  m.attr("RESULTS") = py::tuple(results);
  m.attr("EVENT_FROM_CAMERA") = ptpclass::kEventFromCamera;
  m.attr("EVENT_RELEASES_CHUNKED_READ") = ptpclass::kEventReleasesParkedLock;
  m.def("safe_file_name", [](const std::string& name) { return sdk::SafeFileName(name); }, py::arg("name"),
        "A local file name made from camera text, by the filter every download uses: no separators, "
        "control, escape, bidirectional or invisible characters, no leading dot or '-'.");
  m.def("library_directory", [] { return LibraryDirectory().string(); },
        "The folder libptpclass.so is loaded from.");

  py::class_<sdk::CancelToken>(m, "CancelToken", "Cancels a transfer from any thread.")
      .def(py::init<>())
      .def("cancel", &sdk::CancelToken::Cancel)
      .def("reset", &sdk::CancelToken::Reset)
      .def_property_readonly("cancelled", &sdk::CancelToken::IsCancelled);

  py::class_<sdk::Camera>(m, "Camera", "An attached camera.")
      .def_property_readonly("name", &sdk::Camera::name)
      .def_property_readonly("model_type", [](const sdk::Camera& c) { return c.entry.modelType; })
      .def("__repr__", [](const sdk::Camera& c) { return "<ptpclass.Camera " + c.name() + ">"; });

  py::class_<sdk::Event>(m, "Event", "A camera event.")
      .def_readonly("flags", &sdk::Event::flags)
      .def_readonly("value1", &sdk::Event::value1)
      .def_readonly("value2", &sdk::Event::value2)
      .def_property_readonly("code", &sdk::Event::code)
      .def_property_readonly("name", [](const sdk::Event& e) { return EventName(e.code()); })
      .def("__repr__", [](const sdk::Event& e) {
        return "<ptpclass.Event " + EventName(e.code()) + " " + std::to_string(e.value1) + ">";
      });

  py::class_<sdk::StorageInfo>(m, "Storage", "One storage of the camera.")
      .def_readonly("id", &sdk::StorageInfo::id)
      .def_readonly("type", &sdk::StorageInfo::type)
      .def_readonly("filesystem", &sdk::StorageInfo::filesystem)
      .def_readonly("access", &sdk::StorageInfo::access)
      .def_readonly("max_capacity", &sdk::StorageInfo::maxCapacity)
      .def_readonly("free_bytes", &sdk::StorageInfo::freeBytes)
      .def_readonly("free_images", &sdk::StorageInfo::freeImages)
      .def_readonly("description", &sdk::StorageInfo::description)
      .def_readonly("volume_label", &sdk::StorageInfo::volumeLabel)
      .def("__repr__", [](const sdk::StorageInfo& s) {
        return "<ptpclass.Storage " + sdk::detail::Hex(s.id) + " " + s.description + ">";
      });

  py::class_<sdk::DeviceInfo>(m, "DeviceInfo", "The camera's DeviceInfo.")
      .def_readonly("manufacturer", &sdk::DeviceInfo::manufacturer)
      .def_readonly("model", &sdk::DeviceInfo::model)
      .def_readonly("device_version", &sdk::DeviceInfo::deviceVersion)
      .def_readonly("serial_number", &sdk::DeviceInfo::serialNumber)
      .def_readonly("standard_version", &sdk::DeviceInfo::standardVersion)
      .def_readonly("vendor_extension_id", &sdk::DeviceInfo::vendorExtensionId)
      .def_readonly("vendor_extension_desc", &sdk::DeviceInfo::vendorExtensionDesc)
      .def_readonly("operations", &sdk::DeviceInfo::operations)
      .def_readonly("events", &sdk::DeviceInfo::events)
      .def_readonly("properties", &sdk::DeviceInfo::properties)
      .def_readonly("capture_formats", &sdk::DeviceInfo::captureFormats)
      .def_readonly("image_formats", &sdk::DeviceInfo::imageFormats);

  py::class_<sdk::ObjectInfo>(m, "Object", "One object (file or folder) on the camera.")
      .def_readonly("handle", &sdk::ObjectInfo::handle)
      .def_property_readonly("filename", &sdk::ObjectInfo::filename)
      .def_property_readonly("size", &sdk::ObjectInfo::size)
      .def_property_readonly("format", &sdk::ObjectInfo::format)
      .def_property_readonly("storage", &sdk::ObjectInfo::storage)
      .def_property_readonly("parent", &sdk::ObjectInfo::parent)
      .def_property_readonly("is_folder", &sdk::ObjectInfo::isFolder)
      .def_property_readonly("protected", &sdk::ObjectInfo::isProtected)
      .def_property_readonly("width", [](const sdk::ObjectInfo& o) { return o.record.ImagePixWidth; })
      .def_property_readonly("height", [](const sdk::ObjectInfo& o) { return o.record.ImagePixHeight; })
      .def_property_readonly("thumb_size", [](const sdk::ObjectInfo& o) { return o.record.ThumbCompressedSize; })
      .def_property_readonly("captured", [](const sdk::ObjectInfo& o) { return UtcTime(o.captured()); })
      .def_property_readonly("modified", [](const sdk::ObjectInfo& o) { return UtcTime(o.modified()); })
      .def("__repr__", [](const sdk::ObjectInfo& o) {
        return "<ptpclass.Object " + std::to_string(o.handle) + " " + o.filename() + ">";
      });

  py::class_<sdk::PropertyDesc>(m, "PropertyDesc", "A property's descriptor (raw camera numbers).")
      .def_readonly("code", &sdk::PropertyDesc::code)
      .def_readonly("data_type", &sdk::PropertyDesc::dataType)
      .def_readonly("settable", &sdk::PropertyDesc::settable)
      .def_readonly("form", &sdk::PropertyDesc::form)
      .def_property_readonly("current", [](const sdk::PropertyDesc& d) { return ToPython(d.current, 1); })
      .def_property_readonly("default", [](const sdk::PropertyDesc& d) { return ToPython(d.factoryDefault, 1); })
      .def_property_readonly("minimum", [](const sdk::PropertyDesc& d) { return ToPython(d.minimum, 1); })
      .def_property_readonly("maximum", [](const sdk::PropertyDesc& d) { return ToPython(d.maximum, 1); })
      .def_property_readonly("step", [](const sdk::PropertyDesc& d) { return ToPython(d.step, 1); })
      .def_property_readonly("values", [](const sdk::PropertyDesc& d) {
        py::list out;
        for (const auto& v : d.values) out.append(ToPython(v, 1));
        return out;
      });

  py::class_<Properties>(m, "Properties",
                         "The camera's properties by name ('fnumber') or code (0x5007); F-number, "
                         "focal length, exposure time and bias in their usual units (8, mm, s, EV).")
      .def("__getitem__", &Properties::Get)
      .def("__setitem__", &Properties::Set)
      .def("__contains__", &Properties::Contains)
      .def("desc", &Properties::Desc, py::arg("key"), "The descriptor, in the camera's own numbers.")
      .def_static("names", [] {
        std::vector<std::string> names;
        for (const NamedProperty& p : kProperties) names.push_back(p.name);
        return names;
      });

  py::class_<CameraSession, std::shared_ptr<CameraSession>>(m, "Session", "An open camera.")
      .def("__enter__", [](std::shared_ptr<CameraSession> s) { return s; })
      .def("__exit__", [](CameraSession& s, py::args) { s.Close(); })
      .def("close", &CameraSession::Close, "Closes the session; further calls raise ptpclass.Error.")
      .def_property_readonly("device", [](CameraSession& s) { return s.session().device(); })
      .def_property_readonly("device_info", [](CameraSession& s) {
        return Take(s.Unlocked([](sdk::Session& x) { return x.GetDeviceInfo(); }));
      })
      .def_property_readonly("storages", [](CameraSession& s) {
        return Take(s.Unlocked([](sdk::Session& x) { return x.Storages(); }));
      })
      .def("objects", &Objects, py::arg("storage") = sdk::kAllStorages, py::arg("format") = 0,
           py::arg("parent") = 0, py::arg("folders") = true,
           "Iterates over the objects (files and folders) of a storage (all by default), under any parent "
           "(0) or one folder (its handle; ROOT_ONLY for the root).")
      .def("files",
           [](std::shared_ptr<CameraSession> s, uint32_t storage, uint16_t format, uint32_t parent) {
             return Objects(std::move(s), storage, format, parent, false);
           },
           py::arg("storage") = sdk::kAllStorages, py::arg("format") = 0, py::arg("parent") = 0,
           "Iterates over the files, as objects() without folders.")
      .def("object", &CameraSession::Info, py::arg("handle"), "One object's description.")
      .def("download",
           [](CameraSession& s, const py::object& object, const std::string& path, const py::object& progress,
              const sdk::CancelToken* cancel, bool overwrite) {
             const sdk::ObjectInfo info = s.Info(object);
             sdk::TransferOptions options = Options(progress, cancel);
             options.overwrite = overwrite;
             return Take(s.Unlocked([&](sdk::Session& x) { return x.Download(info, path, options); })).string();
           },
           py::arg("object"), py::arg("path"), py::arg("progress") = py::none(), py::arg("cancel") = nullptr,
           py::arg("overwrite") = false,
           "Downloads an object to a file, or into a folder (an existing one, or a path ending in '/') "
           "under its own name made safe (safe_file_name); returns the file's path. A file already "
           "there is replaced only with overwrite=True, else ptpclass.Error is raised.")
      .def("read",
           [](CameraSession& s, const py::object& object, const py::object& progress, const sdk::CancelToken* cancel) {
             const sdk::ObjectInfo info = s.Info(object);
             const sdk::TransferOptions options = Options(progress, cancel);
             auto bytes = Take(s.Unlocked([&](sdk::Session& x) { return x.Read(info, options); }));
             return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           },
           py::arg("object"), py::arg("progress") = py::none(), py::arg("cancel") = nullptr)
      .def("thumbnail",
           [](CameraSession& s, const py::object& object) {
             const uint32_t handle = s.Info(object).handle;
             auto bytes = Take(s.Unlocked([&](sdk::Session& x) { return x.Thumbnail(handle); }));
             return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           },
           py::arg("object"))
      .def("upload",
           [](CameraSession& s, const std::string& path, uint16_t format, uint32_t storage, uint32_t parent,
              const py::object& progress, const sdk::CancelToken* cancel) {
             const sdk::TransferOptions options = Options(progress, cancel);
             const uint32_t handle = Take(s.Unlocked([&](sdk::Session& x) {
               return x.Upload(path, format, storage, parent, options);
             }));
             return s.Info(py::int_(handle));
           },
           py::arg("path"), py::arg("format") = 0x3000, py::arg("storage") = 0, py::arg("parent") = 0,
           py::arg("progress") = py::none(), py::arg("cancel") = nullptr, "Uploads a file; returns the new object.")
      .def("delete",
           [](CameraSession& s, const py::object& object) {
             const uint32_t handle = py::isinstance<sdk::ObjectInfo>(object)
                                         ? object.cast<sdk::ObjectInfo>().handle : object.cast<uint32_t>();
             Take(s.Unlocked([&](sdk::Session& x) { return x.Delete(handle); }));
           },
           py::arg("object"))
      .def("protect",
           [](CameraSession& s, const py::object& object, bool on) {
             const uint32_t handle = s.Info(object).handle;
             Take(s.Unlocked([&](sdk::Session& x) { return x.Protect(handle, on); }));
           },
           py::arg("object"), py::arg("on") = true)
      .def("capture", &CameraSession::Capture, py::arg("storage") = 0, py::arg("format") = 0,
           py::arg("timeout") = 10.0, "Captures an image and returns it once the camera reports it.")
      .def("capture_and_download", &CameraSession::CaptureAndDownload, py::arg("folder"), py::arg("exposure") = 0.0,
           py::arg("long_exposure_nr") = false, py::arg("margin") = 10.0, py::arg("retries") = 8,
           "Captures and downloads the new files into folder; returns [(Object, path)]. Files whose event "
           "the camera lost are found by comparing the object list; busy answers are asked again with "
           "doubling waits. Raises ptpclass.Error when a file was shot but not downloaded, or none appeared.")
      .def_property_readonly("props", &CameraSession::props, py::keep_alive<0, 1>())
      .def("events",
           [](std::shared_ptr<CameraSession> s, std::optional<double> timeout) {
             s->session();
             return Iterate(py::cpp_function([s, timeout]() -> py::object {
               std::optional<sdk::Event> e;
               {
                 py::gil_scoped_release release;
                 if (timeout) {
                   e = s->events().Wait(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::duration<double>(*timeout)));
                 } else {
                   // Waits in slices so that Ctrl-C gets through.
                   while (!e) {
                     e = s->events().Wait(std::chrono::milliseconds(200));
                     py::gil_scoped_acquire gil;
                     if (PyErr_CheckSignals() != 0) throw py::error_already_set();
                   }
                 }
               }
               return e ? py::cast(*e) : py::none();
             }));
           },
           py::arg("timeout") = py::none(),
           "The camera's events as they come; with a timeout the iteration ends when none came for "
           "that many seconds.");

  m.def("cameras", [] {
    const sdk::Library& library = TheLibrary();
    py::gil_scoped_release release;
    auto r = library.Cameras();
    py::gil_scoped_acquire gil;
    return Take(std::move(r));
  }, "The attached cameras.");
  m.def("open", &Open, py::arg("camera") = py::none(),
        "Opens a session on a camera (a Camera, its name, or None for the first).");
}
