#pragma once

#include <memory>

#include <glib-object.h>

namespace norvala::shell {

// The release function of a GLib value, as a deleter.
template <auto release>
struct GlibRelease {
  template <typename T>
  void operator()(T* value) const {
    release(value);
  }
};

// An owned reference to a GLib value: a GObject by default, anything else with its own release
// function (GlibPtr<GBytes, g_bytes_unref>, GlibPtr<char, g_free>).
template <typename T, auto release = g_object_unref>
using GlibPtr = std::unique_ptr<T, GlibRelease<release>>;

}  // namespace norvala::shell
