// The built library as the outside sees it: its exported symbols, and
// Ardour's plug-in scanner (a real host) reading it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char kScanner[] = "/usr/lib/ardour7/ardour-vst-scanner";

// Standard output of `command` and its exit status.
std::string run(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = ::pclose(p);
    return out;
}

bool programExists(const char* name) {
    int status = 0;
    (void)run(std::string("command -v ") + name + " >/dev/null 2>&1", &status);
    return status == 0;
}

TEST(VstLibrary, ExportsOnlyTheEntry) {
    if (!programExists("nm")) GTEST_SKIP() << "nm is not installed";
    int status = 0;
    const std::string out = run(std::string("nm -D --defined-only ") + VST_PLUGIN_PATH, &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> symbols;
    size_t pos = 0;
    while (pos < out.size()) {
        const size_t end = out.find('\n', pos);
        const std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? out.size() : end + 1;
        // "address type name"
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        symbols.push_back(line.substr(a + 1, 1) + " " + line.substr(b + 1));
    }
    EXPECT_EQ(symbols, (std::vector<std::string>{"T VSTPluginMain", "T main"})) << out;
}

TEST(VstScanner, ArdourReadsThePlugin) {
    if (::access(kScanner, X_OK) != 0) GTEST_SKIP() << kScanner << " is not installed (./do plugin-check)";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build's library loads only into a program with the sanitizer's runtime";
#endif
    if (sizeof(void*) != 8) GTEST_SKIP() << "Ardour's scanner loads 64-bit plug-ins only";
    // The scanner writes its cache under $HOME: a folder of the test's own.
    char folder[] = "/tmp/brevant-vst-scan-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string command = std::string("HOME=") + folder + " LD_LIBRARY_PATH=/usr/lib/ardour7 " +
                                kScanner + " -f -v " + VST_PLUGIN_PATH + " 2>&1";
    int status = 0;
    const std::string out = run(command, &status);
    std::error_code ec;
    std::vector<std::string> caches;
    for (const auto& f : std::filesystem::recursive_directory_iterator(folder, ec))
        if (f.path().extension() == ".v2i") caches.push_back(f.path());
    std::filesystem::remove_all(folder, ec);
    EXPECT_EQ(status, 0) << out;
    const size_t at = out.find("<VST2Info ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string info = out.substr(at, out.find('>', at) - at);
    for (const char* field : {"id=\"1112692302\"", "name=\"Velmor Brevant\"", "creator=\"Velmor\"",
                              "category=\"Effect\"", "n_inputs=\"2\"", "n_outputs=\"2\"",
                              "is_instrument=\"0\"", "can_process_replace=\"1\"", "has_editor=\"1\""})
        EXPECT_NE(info.find(field), std::string::npos) << field << " in " << info;
    EXPECT_EQ(caches.size(), 1u) << out;
}

}  // namespace
