// Preloaded into a Qt program (LD_PRELOAD): writes the wall-clock time, in nanoseconds, of the
// first paint of a top-level widget to the file named by FIRST_PAINT_FILE. The same probe
// measures every program, so the numbers compare.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

class Probe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint) {
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow()) {
                done_ = true;
                timespec ts{};
                clock_gettime(CLOCK_REALTIME, &ts);
                if (const char* path = std::getenv("FIRST_PAINT_FILE")) {
                    if (FILE* f = std::fopen(path, "w")) {
                        std::fprintf(f, "%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
                        std::fclose(f);
                    }
                }
            }
        }
        return false;
    }

private:
    bool done_ = false;
};

void InstallProbe() { QCoreApplication::instance()->installEventFilter(new Probe); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallProbe)
