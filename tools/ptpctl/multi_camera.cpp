#include "multi_camera.h"

#include <iostream>
#include <map>
#include <mutex>
#include <thread>

#include "command_context.h"
#include "file_names.h"
#include "output.h"
#include "tool_error.h"

namespace ptpctl {
namespace {

std::mutex& OutputMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::string> Labels(const std::vector<const ListedCamera*>& cameras) {
  std::map<std::string, int> seen, total;
  for (const ListedCamera* c : cameras) ++total[c->name];
  std::vector<std::string> labels;
  for (const ListedCamera* c : cameras) {
    const int n = ++seen[c->name];
    labels.push_back(total[c->name] > 1 ? c->name + " " + std::to_string(n) : c->name);
  }
  return labels;
}

}  // namespace

std::vector<std::string> CameraSelectors(const std::string& option) {
  std::vector<std::string> selectors;
  size_t at = 0;
  while (at <= option.size()) {
    size_t comma = option.find(',', at);
    if (comma == std::string::npos) comma = option.size();
    selectors.push_back(option.substr(at, comma - at));
    at = comma + 1;
  }
  return selectors;
}

std::vector<const ListedCamera*> SelectCameras(const std::vector<ListedCamera>& cameras,
                                               const std::string& option) {
  std::vector<const ListedCamera*> chosen;
  auto add = [&](const ListedCamera* c) {
    for (const ListedCamera* have : chosen)
      if (have == c) return;
    chosen.push_back(c);
  };
  for (const std::string& selector : CameraSelectors(option)) {
    if (selector == "all") {
      if (cameras.empty()) ChooseCamera(cameras, "");  // throws "no camera found"
      for (const ListedCamera& c : cameras) add(&c);
    } else {
      add(&ChooseCamera(cameras, selector));
    }
  }
  return chosen;
}

std::vector<CameraOutcome> ForEachCamera(const std::function<void(CameraTarget&)>& work) {
  CommandContext& ctx = Context();
  const std::vector<const ListedCamera*> cameras = SelectCameras(ctx.Cameras(), ctx.options.camera);
  const std::vector<std::string> labels = Labels(cameras);
  if (cameras.size() == 1) {
    CameraTarget target{cameras[0], &ctx.OpenSession(), &ctx.Info(), labels[0], ""};
    work(target);
    return {{labels[0], "", 0}};
  }

  std::vector<CameraOutcome> outcomes(cameras.size());
  std::vector<std::unique_ptr<Session>> sessions(cameras.size());
  std::vector<DeviceInfo> infos(cameras.size());
  size_t opened = 0;
  for (size_t i = 0; i < cameras.size(); ++i) {
    outcomes[i].label = labels[i];
    try {
      sessions[i] = std::make_unique<Session>(ctx.Library(), cameras[i]->entry);
      infos[i] = ReadDeviceInfo(*sessions[i]);
      ++opened;
    } catch (const ToolError& e) {
      sessions[i].reset();
      outcomes[i].error = e.what();
      outcomes[i].status = e.status();
    }
  }
  if (opened == 0) {
    throw ToolError(ExitStatus(outcomes[0].status), labels[0] + ": " + outcomes[0].error);
  }
  std::latch start(std::ptrdiff_t(opened) + 1);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < cameras.size(); ++i) {
    if (!sessions[i]) continue;
    threads.emplace_back([&, i] {
      CameraTarget target{cameras[i], sessions[i].get(), &infos[i], labels[i], SafeComponent(labels[i], uint32_t(i))};
      start.arrive_and_wait();
      try {
        work(target);
      } catch (const ToolError& e) {
        outcomes[i].error = e.what();
        outcomes[i].status = e.status();
      } catch (const std::exception& e) {
        outcomes[i].error = e.what();
        outcomes[i].status = kExitCameraError;
      }
    });
  }
  start.arrive_and_wait();
  for (std::thread& t : threads) t.join();
  return outcomes;
}

void PrintLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  std::cout << line << std::endl;
}

void PrintDocument(const nlohmann::json& document) {
  std::lock_guard<std::mutex> lock(OutputMutex());
  PrintJson(document);
}

void ReportOutcomes(const std::vector<CameraOutcome>& outcomes) {
  const CameraOutcome* first = nullptr;
  size_t failed = 0;
  for (const CameraOutcome& o : outcomes) {
    if (o.error.empty()) continue;
    if (outcomes.size() > 1) std::cerr << "ptpctl: " << Printable(o.label) << ": " << o.error << '\n';
    if (!first) first = &o;
    ++failed;
  }
  if (!first) return;
  if (outcomes.size() == 1) throw ToolError(ExitStatus(first->status), first->error);
  throw ToolError(ExitStatus(first->status), std::to_string(failed) + " of " + std::to_string(outcomes.size()) +
                                                 " cameras failed; first: " + first->label + ": " + first->error);
}

}  // namespace ptpctl
