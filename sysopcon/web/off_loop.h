#pragma once
// Work awaited by one of the web server's coroutines that would hold up the console's
// loop for a noticeable time (Argon2id takes some 90 ms a passphrase, felt at every
// door and browser): it runs on the loop's one worker (LoopOffload) and the coroutine
// goes on, on the loop, with its result. The work gets its inputs by value and touches
// no state of the console. No state of its own.

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "sysopcon/console_loop.h"

// co_await OffLoop([hash, passphrase] { return PassphraseMatches(hash, passphrase); })
template <class Work>
auto OffLoop(Work work) -> boost::asio::awaitable<decltype(work())> {
  using Result = decltype(work());
  auto done = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                          boost::asio::steady_timer::time_point::max());
  auto result = std::make_shared<std::optional<Result>>();
  // The coroutine waits on the timer before `done` can run: both are on the loop.
  LoopOffload([work = std::move(work), result]() mutable { result->emplace(work()); }, [done] { done->cancel(); });
  boost::system::error_code ended;
  co_await done->async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ended));
  co_return std::move(**result);
}
