// SPDX-License-Identifier: GPL-3.0-or-later
// What the checker must tell apart: a comment may say Finder or ⌘, and be in Italian: non e' un testo.
void sample(Menu& menu, Logger& logger) {
    menu.addAction("Show in Finder");
    VT_BLOG("⌘J: " + std::string("on this Mac") + name);
    logger.log(format("%s", "another Mac"));
    const char* ok = "Show in File Manager";
    alert.text = "Edit \u25B8 Undo (\u2318Z)";
    window.title = name + " \u2014 Apple";
    VT_LOG("iCloud account changed");
    views.add("PBAppleRawEditView");
    menu.addAction("Share via iCloud\u2026");
    VT_BLOG("cartella non leggibile: " + path);
    VT_BLOG("folder cannot be read: " + path + " (no photos, nothing written)");
    const char* sql = "SELECT value FROM meta WHERE key = ?";
}
