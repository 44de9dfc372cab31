// New-mail notifications of the store (notify.h).
#include "platform/mapi/notify.h"

#include <chrono>
#include <vector>

#include "platform/mapi/store_ids.h"

namespace zel::mapi {

// Polls the mail counters of advised folders on one background thread and calls a folder's sinks
// when its counter has risen. Advise starts the thread if none is running; removing the last
// connection stops it, as does destruction. mutex_ guards the connections and the stop flag. It is
// released while sinks run, so that they can call back in, and while the thread is joined, because
// Run needs it to finish.
NewMailNotifier::~NewMailNotifier() {
  std::unique_lock<std::mutex> lock(mutex_);
  connections_.clear();
  Stop(lock);
}

HRESULT NewMailNotifier::Advise(storedb::ObjectId folder, IMAPIAdviseSink* sink, ULONG* connection) {
  storedb::Counters counters;
  HRESULT hr = storedb::GetCounters(folder, &counters);
  if (FAILED(hr)) return hr;
  std::unique_lock<std::mutex> lock(mutex_);
  // A thread left from a stop that a sink asked for is joined first.
  if (thread_.joinable() && stopping_) Stop(lock);
  ULONG id = next_++;
  // Starting from the present count keeps mail that arrived earlier from being announced.
  connections_[id] = {folder, ComPtr<IMAPIAdviseSink>::Borrow(sink), counters.mail};
  *connection = id;
  if (!thread_.joinable()) {
    stopping_ = false;
    thread_ = std::thread([this] { Run(); });
  }
  return S_OK;
}

HRESULT NewMailNotifier::Unadvise(ULONG connection) {
  // Takes over the sink so that its release happens after mutex_ is unlocked.
  ComPtr<IMAPIAdviseSink> released;
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = connections_.find(connection);
  if (it == connections_.end()) return MAPI_E_NOT_FOUND;
  released = std::move(it->second.sink);
  connections_.erase(it);
  if (connections_.empty()) Stop(lock);
  lock.unlock();
  return S_OK;
}

void NewMailNotifier::Stop(std::unique_lock<std::mutex>& lock) {
  stopping_ = true;
  wake_.notify_all();
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from a sink: the thread sees the stop when the sink returns.
    thread_.detach();
    return;
  }
  lock.unlock();
  thread_.join();
  lock.lock();
}

void NewMailNotifier::Run() {
  storedb::PrivateConnection db;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    struct Due {
      ComPtr<IMAPIAdviseSink> sink;
      storedb::ObjectId folder;
      storedb::ObjectId message;
    };
    std::vector<Due> due;
    for (auto& [id, c] : connections_) {
      storedb::Counters counters;
      if (FAILED(db.GetCounters(c.folder, &counters)) || counters.mail <= c.seen) continue;
      // One notification covers the whole rise: with seen 5 and a count of 8, only lastMail is
      // announced and seen becomes 8.
      c.seen = counters.mail;
      due.push_back({c.sink, c.folder, counters.lastMail});
    }
    lock.unlock();
    for (Due& d : due) {
      // The notification points into these two strings, so its identifiers are valid only during
      // OnNotify.
      std::string message = storeids::Make(MAPI_MESSAGE, d.message);
      std::string folder = storeids::Make(MAPI_FOLDER, d.folder);
      NOTIFICATION n{};
      n.ulEventType = fnevNewMail;
      n.info.newmail.cbEntryID = static_cast<ULONG>(message.size());
      n.info.newmail.lpEntryID = reinterpret_cast<LPENTRYID>(message.data());
      n.info.newmail.cbParentID = static_cast<ULONG>(folder.size());
      n.info.newmail.lpParentID = reinterpret_cast<LPENTRYID>(folder.data());
      d.sink->OnNotify(1, &n);
    }
    due.clear();
    lock.lock();
    wake_.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds), [this] { return stopping_; });
  }
}

}  // namespace zel::mapi
