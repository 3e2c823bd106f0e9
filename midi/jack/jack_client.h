#pragma once

#include <jack/jack.h>

#include <atomic>
#include <memory>

namespace tonvel::jack {

inline constexpr const char* CLIENT_NAME = "Tonvel";
inline constexpr const char* INPUT_CLIENT_NAME = "Tonvel-in";

/// libjack reports a missing server on standard error; listing must stay quiet. One lives with
/// the backend.
struct QuietJack {
    QuietJack();
};

/// A client of our own, closed with this object. A client whose server went away is left to
/// libjack: jackd2's library frees such clients itself as soon as the process opens another one
/// (a listing does), and closing one after that would free it a second time.
class Client {
  public:
    using GoneCall = void (*)(void*);

    /// Null when no server admits it.
    static std::unique_ptr<Client> open(const char* name);

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    ~Client();

    jack_client_t* get() const { return m_client; }
    bool gone() const { return m_gone.load(std::memory_order_acquire); }

    /// What to call, on libjack's thread, when the server goes away.
    void onGone(GoneCall call, void* argument) {
        m_argument.store(argument, std::memory_order_relaxed);
        m_call.store(call, std::memory_order_release);
    }

  private:
    explicit Client(jack_client_t* client) : m_client(client) {}
    static void shutdown(void* self);

    jack_client_t* m_client;
    std::atomic<bool> m_gone{false};
    std::atomic<GoneCall> m_call{nullptr};
    std::atomic<void*> m_argument{nullptr};
};

/// A port of one of our own clients ("Tonvel", "Tonvel-in", or a name the server made unique
/// from them, "Tonvel-01").
bool ownPort(const char* name);

}  // namespace tonvel::jack
