// The window's waiting, off the GUI thread: one worker thread runs the jobs in order (the
// start's bridge start, then refreshes), and what each brings is shown on the GUI thread when it
// has ended. The window answers meanwhile; closing it cuts the work short and waits for it.
#include <QFutureWatcher>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <memory>
#include <mutex>
#include <utility>

#include <pthread.h>

#include "app/TForm1.h"

namespace {

// A transfer that waits looks at its cancel flag each time it wakes, about once a second. A
// signal to the worker thread wakes it at once: its wait returns early (EINTR), and it ends.
// The handler does nothing; it is there so that the signal interrupts without ending the program.
const int kWakeSignal = SIGRTMIN + 3;

void InstallWakeHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART: the wait must return
        sigaction(kWakeSignal, &action, nullptr);
    });
}

}  // namespace

// The worker thread while it runs a job of this window, so that closing can wake it.
struct TForm1::WorkerThread {
    std::mutex mutex;
    bool inJob = false;
    pthread_t thread{};

    void enter() {
        const std::lock_guard lock(mutex);
        inJob = true;
        thread = pthread_self();
    }
    void leave() {
        const std::lock_guard lock(mutex);
        inJob = false;
    }
    void wake() {
        const std::lock_guard lock(mutex);
        if (inJob) pthread_kill(thread, kWakeSignal);
    }
};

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
    InstallWakeHandler();
    if (!worker_) worker_ = std::make_shared<WorkerThread>();
    watcher->setFuture(QtConcurrent::run(&workers_, [worker = worker_, work = std::move(work)]() mutable {
        worker->enter();
        struct Leave {
            WorkerThread& w;
            ~Leave() { w.leave(); }
        } leave{*worker};
        return work();
    }));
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
    // Woken again and again: a wake that comes just before the transfer starts to wait is lost.
    do {
        if (worker_) worker_->wake();
    } while (!workers_.waitForDone(20));
    jobsRunning_ = 0;
    if (!refreshRunning_) return;
    refreshRunning_ = false;
    for (const Follower& f : std::exchange(followers_, {})) {
        if (f.alsoOnClose) ShowingErrors(*this, f.run);
    }
}
