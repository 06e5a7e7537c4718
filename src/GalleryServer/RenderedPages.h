// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt::gallery {

// Gallery pages as they were last rendered, each with the publisher whose records it shows and
// that publisher's change stamp from before the store was read. Only public pages are kept;
// the least recently served go first once the pages hold more than the byte budget.
// Any thread.
class RenderedPages {
public:
    struct Page {
        std::string publisher;
        std::uint64_t stamp = 0;
        std::shared_ptr<const std::string> html;
    };

    explicit RenderedPages(std::size_t byteBudget) : budget_(byteBudget) {}

    std::optional<Page> find(const std::string& key);
    void keep(const std::string& key, Page page);
    void forget(const std::string& key);

private:
    struct Entry {
        Page page;
        std::list<std::string>::iterator use;
    };
    void erase(std::unordered_map<std::string, Entry>::iterator it);

    const std::size_t budget_;
    std::mutex mutex_;
    std::size_t bytes_ = 0;
    std::unordered_map<std::string, Entry> pages_;
    std::list<std::string> uses_;  // most recently served first
};

}  // namespace vt::gallery
