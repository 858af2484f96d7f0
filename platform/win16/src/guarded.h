// Inside the platform: runs the body of a platform call so that no C++
// exception (an exhausted std::string, say) leaves it; `fail` is the call's
// failure result.
#pragma once

namespace w16 {

template <class T, class F>
T guarded(T fail, F body) {
  try {
    return body();
  } catch (...) {
    return fail;
  }
}

}  // namespace w16
