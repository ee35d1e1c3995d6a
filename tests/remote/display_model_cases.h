// The cases display_model.py checks, written as JSON, and its verdicts.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brevant::testing {

// The model's cases as JSON.
class Cases {
public:
    // Opens an object that num, list and lists extend and end closes. The count both picks the
    // opening bracket or a comma and later tells how many verdicts to expect; kind and name are
    // written unescaped, so neither may hold a quote or a backslash.
    void begin(const char* kind, const std::string& name) {
        s_ << (count_++ ? ",\n" : "[\n") << "{\"kind\":\"" << kind << "\",\"name\":\"" << name << "\"";
    }
    void num(const char* key, double v) { s_ << ",\"" << key << "\":" << fmt(v); }
    template <typename T>
    void list(const char* key, const T* v, size_t n) {
        s_ << ",\"" << key << "\":[";
        for (size_t i = 0; i < n; ++i) s_ << (i ? "," : "") << fmt(static_cast<double>(v[i]));
        s_ << "]";
    }
    template <typename T>
    void list(const char* key, const std::vector<T>& v) {
        list(key, v.data(), v.size());
    }
    template <typename T>
    void lists(const char* key, const std::vector<std::vector<T>>& v) {
        s_ << ",\"" << key << "\":[";
        for (size_t i = 0; i < v.size(); ++i) {
            s_ << (i ? "," : "") << "[";
            for (size_t j = 0; j < v[i].size(); ++j)
                s_ << (j ? "," : "") << fmt(static_cast<double>(v[i][j]));
            s_ << "]";
        }
        s_ << "]";
    }
    void end() { s_ << "}"; }
    // The model's verdicts, one line a case.
    std::vector<std::string> run() {
        const std::string file = dir_.path() + "/cases.json";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the script opens it. The closing bracket goes to the file alone; s_
        // stays as it was.
        std::ofstream(file) << s_.str() << "\n]\n";
        std::vector<std::string> lines;
        FILE* p = ::popen(("/usr/bin/python3 " DISPLAY_MODEL_PATH " " + file).c_str(), "r");
        if (p == nullptr) return lines;
        char line[4096];
        while (std::fgets(line, sizeof line, p) != nullptr) {
            lines.emplace_back(line);
            if (!lines.back().empty() && lines.back().back() == '\n') lines.back().pop_back();
        }
        ::pclose(p);
        return lines;
    }
    void expectAllOk() {
        const auto lines = run();
        // A script that could not start or stopped early gives too few lines, which this catches
        // even when the lines it did print are good.
        EXPECT_EQ(static_cast<int>(lines.size()), count_);
        for (const auto& l : lines) EXPECT_EQ(l.rfind("ok ", 0), 0u) << l;
    }

private:
    static std::string fmt(double v) {
        // Infinities become NaN too; Python's json module accepts that word although it is not
        // standard JSON.
        if (!std::isfinite(v)) return "NaN";
        char b[32];
        // Nine significant digits are enough to bring a float back exactly.
        std::snprintf(b, sizeof b, "%.9g", v);
        return b;
    }
    TempDir dir_{"display-model"};
    std::ostringstream s_;
    int count_ = 0;
};

}  // namespace brevant::testing
