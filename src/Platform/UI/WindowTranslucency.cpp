// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/WindowTranslucency.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace vt::platform {
namespace {

// A compositing manager owns the selection _NET_WM_CM_S<screen> (EWMH).
bool x11CompositorRunning(xcb_connection_t* connection) {
    const std::string name = "_NET_WM_CM_S0";
    // The 1 asks for an existing atom only. If no client has created the name, the reply holds
    // XCB_ATOM_NONE and there can be no owner.
    const auto cookie = xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.c_str());
    // xcb replies are allocated with malloc and belong to the caller, hence the std::free deleter.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(connection, cookie, nullptr),
                                                                        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr), &std::free);
    // A failed request gives a null reply, which counts as no compositor.
    return owner && owner->owner != XCB_WINDOW_NONE;
}

}  // namespace

bool windowTranslucencyAvailable() {
    auto* app = qGuiApp;
    // qGuiApp is null until the application object exists.
    if (!app) return false;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    // A missing native interface leaves the connection null and the answer false.
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    return connection && x11CompositorRunning(connection);
}

}  // namespace vt::platform
