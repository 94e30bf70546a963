#pragma once
// A real browser for the end-to-end tests: Debian's headless Chromium, driven over the
// DevTools protocol by browser_driver.py. Each tab has a browser context of its own
// (its own cookies), so two tabs are two browsers. Every wait pumps the test's other
// ends (`pump`) meanwhile.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The browser's program, empty when it is not installed.
std::string ChromiumPath();

class Browser {
 public:
  // Starts the browser; `pump` is called while a command waits.
  explicit Browser(std::function<void()> pump);
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  // A tab `tab` with a viewport of `width` x `height` (a phone's when `mobile`).
  void Open(const std::string& tab, int width, int height, bool mobile);
  void Goto(const std::string& tab, const std::string& url);
  // The value of the JavaScript `expression` (a promise is awaited) as text.
  std::string Eval(const std::string& tab, const std::string& expression);
  // Types into the focused element as a keyboard would (with composition).
  void Type(const std::string& tab, const std::string& text);
  void Screenshot(const std::string& tab, const std::string& file);
  // A finger's tap on the middle of the element that the CSS `selector` finds; throws
  // when there is none or another element covers it there.
  void Tap(const std::string& tab, const std::string& selector);
  // A new viewport of `width` x `height` for a phone's tab (turned, or another phone).
  void Resize(const std::string& tab, int width, int height);
  // Waits until `expression` is true in `tab`; false after `timeout`.
  bool WaitFor(const std::string& tab, const std::string& expression,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  std::string Call(const std::string& name, const std::vector<std::string>& args);

  std::function<void()> pump_;
  pid_t pid_ = -1;
  int toDriver_ = -1;
  int fromDriver_ = -1;
  std::string pending_;
};

}  // namespace e2e
