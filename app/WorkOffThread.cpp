// The window's waiting, off the GUI thread: one worker thread runs the jobs in order (the
// start's bridge start, then refreshes), and what each brings is shown on the GUI thread when it
// has ended. The window answers meanwhile; closing it cuts the work short and waits for it.
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <utility>

#include "app/TForm1.h"

template <class Result, class Work, class Done>
void TForm1::runWork(Work work, Done done) {
    ++jobsRunning_;
    if (workOnGuiThread) {
        Result result = work();
        --jobsRunning_;
        done(std::move(result));
        return;
    }
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        if (closing_) return;
        --jobsRunning_;
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(&workers_, std::move(work)));
}

void TForm1::postToWindow(std::function<void()> f) {
    if (QThread::currentThread() == thread()) {
        f();
    } else {
        // Dropped with the window, should it go first.
        QMetaObject::invokeMethod(this, std::move(f), Qt::QueuedConnection);
    }
}

void TForm1::startLocalBridge() {
    if (!localBridge_.port()) return;  // the built-in cities are not the local bridge's
    const std::string siteMap = "http://" + localBridge_.config().host + "/";
    runWork<BridgeState>([this, siteMap] { return localBridge_.EnsureFor(siteMap, {}, &closing_); },
                         [this](BridgeState state) { showBridgeState(state); });
}

void TForm1::startRefreshWork(ForecastRequest request, std::string cityName) {
    refreshRunning_ = true;
    runWork<std::shared_ptr<RefreshWork>>(
        [this, request = std::move(request)] {
            // The stages are posted in order, and before the end is: each shows as it begins.
            return std::make_shared<RefreshWork>(runRefreshWork(request, localBridge_, [this](RefreshStage stage) {
                postToWindow([this, stage] { showRefreshStage(stage); });
            }));
        },
        [this, cityName = std::move(cityName)](const std::shared_ptr<RefreshWork>& work) {
            refreshEnded(*work, cityName);
        });
}

namespace {

// Runs f as an outermost handler: an error it raises is shown in a box; false then.
bool ShowingErrors(TForm1& form, const std::function<void()>& f) {
    try {
        f();
        return true;
    } catch (...) {
        form.showError(std::current_exception());
        return false;
    }
}

}  // namespace

void TForm1::refreshEnded(RefreshWork& work, const std::string& cityName) {
    // Over before it is shown: a trigger while its box is open starts the next one, as a timer
    // tick could while the refresh's box was open on the GUI thread.
    refreshRunning_ = false;
    const std::vector<Follower> followers = std::exchange(followers_, {});
    if (!ShowingErrors(*this, [&] { showRefresh(work, cityName); })) return;  // and nothing follows
    for (const Follower& f : followers) {
        if (!ShowingErrors(*this, f.run)) return;
    }
}

void TForm1::afterRefresh(std::function<void()> then, bool alsoOnClose) {
    if (!refreshRunning_) {
        then();
        return;
    }
    followers_.push_back({std::move(then), alsoOnClose});
}

void TForm1::stopWork() {
    if (closing_.exchange(true)) return;
    workers_.waitForDone();
    jobsRunning_ = 0;
    if (!refreshRunning_) return;
    refreshRunning_ = false;
    for (const Follower& f : std::exchange(followers_, {})) {
        if (f.alsoOnClose) ShowingErrors(*this, f.run);
    }
}
