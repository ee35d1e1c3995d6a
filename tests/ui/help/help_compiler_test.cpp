// The help compiler refuses bad data files, naming the file's line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Runs the help compiler as a separate process on text files written to the test's temporary
// directory, and judges it by exit status and printed messages. compile() writes the input, starts
// the program, collects its output and cuts the directory off the front, so the tests can compare
// whole messages. One test feeds it a table of faulty inputs, the other the product's own file,
// unchanged and then with one text extended. HELP_COMPILER and HELP_TEXTS_FILE must come from the
// build. A status of -1 means that the program could not be started or did not exit normally.
struct CompileRun {
    int status = -1;
    std::string messages;
};

CompileRun compile(const std::string& name, const std::string& content) {
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + name + ".txt";
    const std::string out = dir + name + ".cpp";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // command reads it. Binary mode keeps the bytes as given, which the encoding cases need.
    std::ofstream(in, std::ios::binary) << content;
    // The output path goes before the input. 2>&1 brings the error stream into the pipe, as popen
    // reads only standard output.
    const std::string command = std::string(HELP_COMPILER) + " " + out + " " + in + " 2>&1";
    CompileRun r;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char b[512];
    while (std::fgets(b, sizeof b, p) != nullptr) r.messages += b;
    const int s = pclose(p);
    r.status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    // Drops everything before the name, so "<dir>/tab.txt:2: ..." becomes "tab.txt:2: ...". Output
    // that lacks the name is kept whole.
    r.messages = r.messages.substr(r.messages.find(name) == std::string::npos ? 0 : r.messages.find(name));
    // The refusal test compares messages exactly, so this suffix makes it fail if a refused input
    // still produced an output file.
    if (std::ifstream(out).good()) r.messages += "[output written]";
    return r;
}

}  // namespace

TEST(HelpCompiler, RefusesBadInputNamingTheLine) {
    const struct {
        const char* name;
        const char* content;
        const char* message;  // after "name.txt:"
    } cases[] = {
        {"id_too_big", "@ 1\nOne.\n@ 11111\nToo far.\n", "3: id 11111 is outside 0 .. 11110"},
        {"id_negative", "@ -1\nNegative.\n", "1: id -1 is outside 0 .. 11110"},
        {"not_a_number", "@ 1 6x\nText.\n", "1: \"6x\" is not an id"},
        {"duplicate", "@ 1\nOne.\n\n@ 6 1\nAgain.\n", "4: id 1 given twice (first on line 1)"},
        {"empty_record", "@ 1\n@ 6\nText.\n", "1: empty text"},
        {"empty_at_end", "@ 1\nText.\n@ 6\n", "3: empty text"},
        {"empty_paragraph", "@ 1\nText.\n.\n.\nMore.\n", "4: empty paragraph"},
        {"trailing_paragraph", "@ 1\nText.\n.\n", "3: empty paragraph at the end of the text"},
        {"not_1252", "@ 1\nFine.\nAn arrow \xE2\x86\x92 here.\n",
         "3: character U+2192 at column 10 is not in Windows-1252"},
        {"bad_utf8", "@ 1\nLatin-1 \xB5s.\n", "2: not UTF-8 at column 9"},
        {"tab", "@ 1\nA\ttab.\n", "2: character U+0009 at column 2 is not in Windows-1252"},
        {"todo", "@ 1\nWrite this. TODO\n", "1: the text holds \"TODO\""},
        {"placeholder", "@ 1\nHelp Text for this.\n", "1: the text holds \"help text\""},
        {"text_first", "Text.\n@ 1\nMore.\n", "1: text before the first record"},
        {"unlisted_id", "@ 2\nNot listed.\n", "1: id 2 has no help entry"},
        {"missing_ids", "# only one\n@ 1\nText.\n", "3: no text for id 6"},
    };
    for (const auto& c : cases) {
        const CompileRun r = compile(c.name, c.content);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.messages, std::string(c.name) + ".txt:" + c.message + "\n") << c.name;
    }
}

// The product's data file compiles, and Windows-1252 characters outside
// ASCII pass (a full file with one text changed).
TEST(HelpCompiler, AcceptsTheDataFileAndWindows1252) {
    std::ifstream in(HELP_TEXTS_FILE, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. The stream
    // iterators copy every byte, white space included.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(content.empty());
    CompileRun r = compile("product", content);
    EXPECT_EQ(r.status, 0) << r.messages;
    const size_t at = content.find("\n@ 1\n");
    ASSERT_NE(at, std::string::npos);
    // The pattern found is five characters long, so the new line lands at the very start of the
    // text for id 1.
    content.insert(at + 5, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x94 \xC2\xB5s.\n");
    r = compile("product_1252", content);
    EXPECT_EQ(r.status, 0) << r.messages;
    std::ifstream gen(::testing::TempDir() + "product_1252.cpp");
    std::string source((std::istreambuf_iterator<char>(gen)), std::istreambuf_iterator<char>());
    // The generated source holds Windows-1252 bytes as octal escapes: é is 0xE9, written \351, and
    // the euro sign is 0x80, written \200. The doubled backslashes search for the escapes as text,
    // not for the bytes.
    EXPECT_NE(source.find("Caf\\351 \\200 \\227 \\265s.\\012"), std::string::npos);
}
