#include "web/live_view.h"

namespace ptpctl {

LiveView::LiveView(Grab grab, Doorbell& bell) : grab_(std::move(grab)), bell_(bell), thread_([this] { Run(); }) {}

LiveView::~LiveView() { Stop(); }

void LiveView::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

LiveView::Watcher::Watcher(LiveView& view) : view_(view) {
  std::lock_guard<std::mutex> lock(view_.mutex_);
  ++view_.watchers_;
  view_.changed_.notify_all();
}

LiveView::Watcher::~Watcher() {
  std::lock_guard<std::mutex> lock(view_.mutex_);
  --view_.watchers_;
}

bool LiveView::Latest(uint64_t after, Frame* frame) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (latest_.number <= after) return false;
  *frame = latest_;
  return true;
}

void LiveView::SetPaused(bool paused) {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
  changed_.notify_all();
}

void LiveView::Run() {
  auto next = std::chrono::steady_clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return stopping_ || (watchers_ > 0 && !paused_); });
    if (stopping_) return;
    changed_.wait_until(lock, next, [&] { return stopping_; });
    if (stopping_) return;
    lock.unlock();
    auto jpeg = std::make_shared<std::vector<uint8_t>>();
    std::string error;
    const bool ok = grab_(jpeg.get(), &error);
    lock.lock();
    next = std::chrono::steady_clock::now() + (ok ? kFrameInterval : std::chrono::milliseconds(1000));
    if (paused_) continue;  // a frame grabbed as the capture began is not shown
    if (!ok) continue;
    latest_ = {latest_.number + 1, std::move(jpeg)};
    lock.unlock();
    bell_.Ring();
    lock.lock();
  }
}

}  // namespace ptpctl
