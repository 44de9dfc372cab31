// New-mail notifications of the store (Advise with fnevNewMail).
//
// One notifier per store object. While it has connections, a thread of its
// own polls the watched folders' new-mail counters in store.db every
// kPollMilliseconds through a private connection, so a message saved by
// another process is seen as well as one saved here; each rise of a
// folder's counter calls the sink once with a NEWMAIL_NOTIFICATION naming
// the last message that came in and the folder. Sinks are called on that
// thread, never under the notifier's lock, and hold a reference while they
// are connected. Unadvise of the last connection ends the thread (unless
// called from a sink, in which case the thread ends on its own).
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mapi/prop.h"
#include "platform/mapi/store_db.h"
#include "platform/mapi/unknown.h"

namespace zel::mapi {

class NewMailNotifier {
 public:
  static constexpr unsigned kPollMilliseconds = 50;

  NewMailNotifier() = default;
  ~NewMailNotifier();
  NewMailNotifier(const NewMailNotifier&) = delete;
  NewMailNotifier& operator=(const NewMailNotifier&) = delete;

  HRESULT Advise(storedb::ObjectId folder, IMAPIAdviseSink* sink, ULONG* connection);
  HRESULT Unadvise(ULONG connection);

 private:
  struct Connection {
    storedb::ObjectId folder = 0;
    ComPtr<IMAPIAdviseSink> sink;
    std::int64_t seen = 0;
  };

  void Run();
  void Stop(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<ULONG, Connection> connections_;
  ULONG next_ = 1;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zel::mapi
