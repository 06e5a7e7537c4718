// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Window/PublishViewModel.h"

#include "Platform/Text/WhitespaceTrimming.h"
#include "Publish/Service/PublishService.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "Publish/WebPublishActivity.h"
#include "Utils/Logging/BufferedLogger.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The folder as one spelling, so that "a/./b" and "a/b/" name the same folder.
fs::path standardizedFolder(const fs::path& url) {
    // Works on the text alone, without reading the disk, so symbolic links are not resolved:
    // "a/./b/x.jpg" becomes "a/b/x.jpg", then "a/b".
    fs::path folder = url.lexically_normal().parent_path();
    // A trailing separator leaves an empty file name, and parent_path then removes just the
    // separator. The root also has an empty file name but no relative path, so it stays as it is.
    if (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
    return folder;
}

// Takes the environment rather than the model, because the completion in publish also logs after
// the model is gone.
void logWith(const PublishViewModelEnvironment& environment, const std::string& line) {
    if (environment.log) environment.log(line);
    else BufferedLogger::shared().log(line);
}

}  // namespace

std::shared_ptr<PublishViewModel> PublishViewModel::create(std::vector<URL> urls, std::optional<std::string> title,
                                                           PublishDestination destination,
                                                           std::shared_ptr<PublishService> service,
                                                           Environment environment) {
    // The callbacks use weak_from_this, which yields a usable pointer only when a shared_ptr owns
    // the model. One built directly would ignore its own account check and progress.
    return std::make_shared<PublishViewModel>(std::move(urls), std::move(title), destination, std::move(service),
                                              std::move(environment));
}

PublishViewModel::PublishViewModel(std::vector<URL> urls, std::optional<std::string> title,
                                   PublishDestination destination, std::shared_ptr<PublishService> service,
                                   Environment environment)
    : urls_(std::move(urls)), destination_(destination), service_(std::move(service)),
      environment_(std::move(environment)) {
    // With the defaults filled in here, later code uses both pointers without a null check. They
    // are not owned and must outlive the model as well as any running publish, whose completion
    // holds copies of them.
    if (!environment_.store) environment_.store = &PublishedGalleryStore::shared();
    if (!environment_.activity) environment_.activity = &WebPublishActivity::shared();
    std::vector<Item> initial;
    initial.reserve(urls_.size());
    // Items stand in the same order as urls_, so one index serves both in setPhase.
    for (std::size_t i = 0; i < urls_.size(); ++i) initial.push_back({i, urls_[i], PublishPhase::waiting()});
    items.set(std::move(initial));
    // The parameter hides the member of the same name, hence this->. The photos are read from
    // urls_, since the parameter was moved from.
    this->title.set(title ? *title : defaultTitle(urls_));
}

std::string PublishViewModel::defaultTitle(const std::vector<URL>& urls) {
    if (urls.empty()) return {};
    const fs::path first = standardizedFolder(urls.front());
    const bool oneFolder = std::all_of(urls.begin(), urls.end(),
                                       [&](const URL& url) { return standardizedFolder(url) == first; });
    // "/p/Rome/a.jpg" and "/p/./Rome/b.jpg" share a folder and give "Rome". For "/a.jpg" or a bare
    // "a.jpg" the folder has no name, so the result falls through to "a".
    if (oneFolder) {
        const std::string name = first.filename().string();
        if (!name.empty() && name != "/") return name;
    }
    return urls.front().stem().string();
}

std::optional<PublishedGalleryEntry> PublishViewModel::doneEntry() const {
    if (state->kind != State::Kind::done) return std::nullopt;
    return state->entry;
}

std::size_t PublishViewModel::uploadedCount() const {
    // Counted from the phases on each call, so there is no separate counter to keep in step when a
    // run restarts.
    return static_cast<std::size_t>(std::count_if(items->begin(), items->end(), [](const Item& item) {
        return item.phase.kind == PublishPhase::Kind::done;
    }));
}

void PublishViewModel::checkAccount() {
    if (state->kind != State::Kind::checking) return;
    service_->checkAccount([weak = weak_from_this()](Result<void, PublishError> result) {
        // The lock keeps the model alive until the callback returns; if the window has already
        // dropped it, the answer is discarded.
        const auto model = weak.lock();
        if (!model) return;
        if (result.ok()) model->state.set(State::ready());
        else model->state.set(State::blocked(result.error().errorDescription()));
    });
}

void PublishViewModel::publish(PublishSizeOption size) {
    // A second call during a run does nothing, which keeps one run's progress from mixing with
    // another's. A finished or failed model may publish again.
    if (state->kind == State::Kind::publishing || urls_.empty()) return;
    const bool web = destination_ == PublishDestination::publicWeb;
    // The public web has a fixed size, whatever the caller passes; the access is fixed in the same
    // way below.
    if (web) size = PublishSizeOption::web;

    std::string used = platform::trimmingWhitespaceAndNewlines(title.get());
    // The fallback is written back so that the window shows the name in use. Otherwise the trimmed
    // text goes to the service and the field keeps its spaces.
    if (used.empty()) {
        used = defaultTitle(urls_);
        title.set(used);
    }

    // Phases left by an earlier run are cleared, so uploadedCount starts again from zero.
    items.modify([](std::vector<Item>& list) {
        for (Item& item : list) item.phase = PublishPhase::waiting();
    });
    linkWasCopied.set(false);
    // Set before the service is called, so that an outcome delivered during that call is not
    // overwritten by the publishing state.
    state.set(State::publishing());

    // The rows must exist before progress arrives, because the activity ignores updates for a path
    // without a row.
    if (web) environment_.activity->begin(urls_);
    const PublishLinkAccess access = web ? PublishLinkAccess::anyoneWithLink : linkAccess.get();

    // The model shares ownership of the service, so a strong reference stored there would make a
    // cycle and keep both alive.
    auto progress = [weak = weak_from_this()](std::size_t index, PublishPhase phase) {
        if (const auto model = weak.lock()) model->setPhase(index, phase);
    };
    // The upload activity ends even when the window and its model are gone, and so does the
    // listing of a gallery that went online: a window closed while the last records were saving
    // must not leave a gallery online that no list holds and nobody can unpublish.
    // Only a web run has rows of its own to mark failed; a share run must not touch the rows
    // that an earlier web batch of the same photos left.
    auto completion = [weak = weak_from_this(), urls = urls_, environment = environment_, web](
                          Result<PublishedGalleryEntry, PublishError> result) {
        // Uses the captured urls and environment, not members, so it works without the model. A
        // cancelled run is also an error here, so its web rows are closed as failed.
        if (web && !result.ok()) environment.activity->endFailed(urls, result.error().errorDescription());
        else environment.activity->end(urls);
        // finish adds the gallery to the list itself; returning here keeps the code below for the
        // case where the model is gone.
        if (const auto model = weak.lock()) {
            model->finish(result);
            return;
        }
        if (!result.ok()) return;
        const PublishedGalleryEntry& entry = result.value();
        environment.store->upsert(entry);
        logWith(environment, "🔗 PUBLISH: window closed, gallery \u201C" + entry.title +
                                 "\u201D online and in the list — " + entry.link);
    };
    service_->publish(used, urls_, size, access, destination_, std::move(progress), std::move(completion));
}

void PublishViewModel::setPhase(std::size_t index, const PublishPhase& phase) {
    // An index past the end is ignored. The window's items change for both destinations, the
    // shared activity for web runs alone.
    if (index < items->size()) items.modify([&](std::vector<Item>& list) { list[index].phase = phase; });
    if (destination_ == PublishDestination::publicWeb && index < urls_.size())
        environment_.activity->update(urls_[index], phase);
}

void PublishViewModel::finish(const Result<PublishedGalleryEntry, PublishError>& result) {
    if (result.ok()) {
        const PublishedGalleryEntry& entry = result.value();
        // The gallery is listed before the state changes, so whoever reacts to done already finds
        // it there.
        environment_.store->upsert(entry);
        state.set(State::done(entry));
        // Must follow the change to done, because copyLink takes its link from doneEntry, which is
        // empty in other states.
        copyLink();
        log("🔗 PUBLISH: link on the clipboard — " + entry.link);
        return;
    }
    const PublishError& error = result.error();
    // Cancelling returns the window to ready instead of showing an error. Photos already done or
    // failed keep their phase, and the rest go back to waiting: done, failed, waiting stays as it
    // is.
    if (error.kind == PublishError::Kind::cancelled) {
        items.modify([](std::vector<Item>& list) {
            for (Item& item : list)
                if (item.phase.kind != PublishPhase::Kind::done && item.phase.kind != PublishPhase::Kind::failed)
                    item.phase = PublishPhase::waiting();
        });
        state.set(State::ready());
        return;
    }
    // The network flag travels beside the message, so the kind of failure can be told without
    // reading the text.
    state.set(State::failed(error.errorDescription(), error.kind == PublishError::Kind::network));
}

void PublishViewModel::copyLink() {
    const auto entry = doneEntry();
    if (!entry) return;
    if (environment_.copyToPasteboard) environment_.copyToPasteboard(entry->link);
    linkWasCopied.set(true);
}

void PublishViewModel::log(const std::string& line) const { logWith(environment_, line); }

}  // namespace vt
