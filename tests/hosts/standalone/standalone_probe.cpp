// standalone_probe run SECONDS [ID=VALUE ...]: the program Brevant as it
// starts (the same start, from its settings file), then each element set as
// a click on it sets it (its value under the list mutex, the window's commit,
// then the one store pass the commit asks for), SECONDS of running and the
// end through the quit flag.  A test program (the self test's switches are
// never read from a settings file).
//
// VALUE is the element's own value: 0 or 1 for a switch, an integer within
// the range or an offered option's value for a number or a choice, a number
// within the range for a slider, any text for a text field.  "set ID=VALUE"
// goes to stdout when the store pass ran.  Exit status: 0; 1 when the program
// did not start; 2 for a bad command line, an unknown element or a bad value
// (nothing is set then).  A signal that ends the program while the elements
// are set is not guarded against: the probe is driven by its tests alone.
#include <pthread.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/engine_view_impl.h"
#include "hosts/standalone/program.h"
#include "hosts/standalone/standalone_app.h"
#include "params/enum_params.h"
#include "params/float_params.h"
#include "params/int_params.h"
#include "params/list_mutex.h"
#include "params/param_list.h"
#include "params/string_params.h"

namespace brevant {
namespace {

constexpr int kStartWaitMs = 30000;

struct Item {
    int32_t id = 0;
    std::string value;
    std::string text;  // as given
};

bool readInteger(std::string_view s, int64_t& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool readNumber(std::string_view s, double& v) {
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(v);
}

// Why the item cannot be set ("" when it can); sets it when `set`.
std::string setOrRefuse(Param& p, const std::string& value, bool set) {
    switch (p.getType()) {
        case kTypeBool: {
            auto* b = dynamic_cast<PBool*>(&p);
            if (b == nullptr) break;
            if (value != "0" && value != "1") return "a switch takes 0 or 1";
            if (set) b->setValue(value == "1");
            return "";
        }
        case kTypeInt: {
            auto* i = dynamic_cast<PInt*>(&p);
            if (i == nullptr) break;
            int64_t v = 0;
            if (!readInteger(value, v) || v < i->getMin() || v > i->getMax())
                return "an integer from " + std::to_string(i->getMin()) + " to " +
                       std::to_string(i->getMax());
            if (set) i->setValue(v);
            return "";
        }
        case kTypeEnum: {
            auto* e = dynamic_cast<PEnum*>(&p);
            if (e == nullptr) break;
            int64_t v = 0;
            bool offered = false;
            if (readInteger(value, v))
                for (int32_t k = 0; k < e->optionCount() && !offered; ++k) offered = e->optionValue(k) == v;
            if (!offered) return "no offered option has this value";
            if (set) e->setValue(static_cast<int32_t>(v));
            return "";
        }
        case kTypeFloat:
        case kTypeFloatDb:
        case kTypeFloatInv:
        case kTypeTilt: {
            auto* f = dynamic_cast<PFloat*>(&p);
            if (f == nullptr) break;
            double v = 0;
            if (!readNumber(value, v) || v < f->getMin() || v > f->getMax())
                return "a number from " + std::to_string(f->getMin()) + " to " + std::to_string(f->getMax());
            if (set) f->setValue(static_cast<float>(v));
            return "";
        }
        case kTypeString: {
            auto* s = dynamic_cast<PString*>(&p);
            if (s == nullptr) break;
            if (value.size() > static_cast<size_t>(s->maxLength()))
                return "a text of at most " + std::to_string(s->maxLength()) + " characters";
            if (set) s->setValue(value.c_str());
            return "";
        }
        default:
            break;
    }
    return "no click sets this element";
}

// The elements set as clicks: all checked first, then set, committed and
// stored.  False (with a message) when one cannot be set.
bool setElements(StandaloneApp& program, const std::vector<Item>& items) {
    AppInstance& app = program.app();
    ParamList* list = app.params();
    if (list == nullptr) {
        std::fprintf(stderr, "standalone_probe: the program has no elements\n");
        return false;
    }
    AppEngineView view(app);
    for (const Item& item : items) {
        {
            const ListLock lock(list->listMutex());
            Param* p = list->find(item.id);
            if (p == nullptr) {
                std::fprintf(stderr, "standalone_probe: %s: no element %d\n", item.text.c_str(), item.id);
                return false;
            }
            const std::string why = setOrRefuse(*p, item.value, false);
            if (!why.empty()) {
                std::fprintf(stderr, "standalone_probe: %s: bad value (%s)\n", item.text.c_str(),
                             why.c_str());
                return false;
            }
        }
    }
    for (const Item& item : items) {
        {
            const ListLock lock(list->listMutex());
            (void)setOrRefuse(*list->find(item.id), item.value, true);
            view.commit(*list);
        }
        view.afterCommit();
        std::printf("set %s\n", item.text.c_str());
        std::fflush(stdout);
    }
    return true;
}

int usage(const char* why) {
    std::fprintf(stderr, "standalone_probe: %s\nusage: standalone_probe run SECONDS [ID=VALUE ...]\n", why);
    return 2;
}

}  // namespace
}  // namespace brevant

int main(int argc, char** argv) {
    using namespace brevant;
    if (argc < 3 || std::strcmp(argv[1], "run") != 0) return usage("no run");
    double seconds = 0;
    if (!readNumber(argv[2], seconds) || seconds < 0 || seconds > 86400) return usage("SECONDS: 0 to 86400");
    std::vector<Item> items;
    for (int i = 3; i < argc; ++i) {
        const std::string_view a = argv[i];
        const size_t eq = a.find('=');
        int64_t id = 0;
        if (eq == std::string_view::npos || !readInteger(a.substr(0, eq), id) || id < 0 || id > INT32_MAX)
            return usage((std::string(argv[i]) + ": not ID=VALUE").c_str());
        items.push_back({static_cast<int32_t>(id), std::string(a.substr(eq + 1)), std::string(a)});
    }
    // As the program's own threads: the signals are the watchdog's.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    int status = 0;
    std::thread probe;
    const int rc = runProgram(argc, argv, [&](StandaloneApp& program) {
        probe = std::thread([&, p = &program] {
            // True when the program ended within `ms`.
            const auto endedWithin = [&](int64_t ms) {
                std::unique_lock<std::mutex> lock(m);
                return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return ended; });
            };
            // The first block: the start is whole.
            bool up = false, gone = false;
            for (int waited = 0; waited < kStartWaitMs && !up && !gone; waited += 10) {
                gone = endedWithin(10);
                up = p->firstBlockMs() >= 0;
            }
            if (gone) return;
            if (!up) {
                std::fprintf(stderr, "standalone_probe: the program did not start\n");
                status = 1;
            } else if (!setElements(*p, items)) {
                status = 2;
            } else {
                (void)endedWithin(static_cast<int64_t>(seconds * 1000));
            }
            p->requestQuit();
        });
    });
    {
        const std::lock_guard<std::mutex> lock(m);
        ended = true;
    }
    cv.notify_all();
    if (probe.joinable()) probe.join();
    return status != 0 ? status : rc;
}
