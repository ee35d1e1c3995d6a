/*
 * Runs AlsaPcm and the hint lists against alsa-lib itself, on PCMs that exist only in
 * configuration text the tests write. Each test first builds an AlsaRig, which points HOME at a
 * folder with its .asoundrc and drops alsa-lib's cached configuration, so opening and listing must
 * come after it. Streams go through open and configure, then through a bounded loop of writei, or
 * of wait and readi after start, that tries again on -EAGAIN. What comes out is compared with the
 * bytes, counts or error codes the configuration calls for.
 */
#include "platform/audio/alsa_pcm.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "tests/platform/audio/alsa_rig.h"

namespace brevant {
namespace {

using testing::AlsaRig;

std::vector<char> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AlsaPcm, OpenErrorsByName) {
    AlsaRig rig("pcm.card9 { type hw card 9 }\npcm.card99 { type hw card 99 }\n");
    struct Case {
        const char* name;
        PcmDirection direction;
        int error;
    };
    const Case cases[] = {
        {"card9", PcmDirection::Playback, -ENOENT},      {"card9", PcmDirection::Capture, -ENOENT},
        {"card99", PcmDirection::Playback, -EINVAL},     {"card99", PcmDirection::Capture, -EINVAL},
        {"no_such_pcm", PcmDirection::Capture, -ENOENT},
    };
    for (const Case& c : cases) {
        AlsaPcm pcm;
        EXPECT_EQ(pcm.open(c.name, c.direction), c.error) << c.name;
        EXPECT_FALSE(pcm.isOpen());
        // The failed open must leave nothing to wait on; the timeout of 0 keeps a wrong answer
        // from blocking.
        EXPECT_EQ(pcm.wait(0), -EBADFD);
    }
}

// The file plug-in: what is written reaches the file byte for byte, and a
// capture reads its input file byte for byte.
TEST(AlsaPcm, FilePcmMovesBytesUnchanged) {
    AlsaRig rig("");
    std::vector<int16_t> frames(2 * 3000);
    // The unsigned product wraps when narrowed to 16 bits, which spreads values over the whole
    // range: i = 7 gives 25433, i = 8 gives 33352, stored as -32184.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i * 7919 - 30000);
    {
        // The unnamed stream closes at the end of this statement, so in.raw is complete before a
        // PCM opens it.
        std::ofstream(rig / "in.raw", std::ios::binary)
            .write(reinterpret_cast<const char*>(frames.data()),
                   static_cast<std::streamsize>(frames.size() * 2));
    }
    std::ostringstream conf;
    conf << "pcm.tofile { type file slave.pcm null file \"" << (rig / "out.raw") << "\" format raw }\n"
         << "pcm.fromfile { type file slave.pcm null file \"" << (rig / "unused.raw") << "\" infile \""
         << (rig / "in.raw") << "\" format raw }\n";
    // The configuration needs paths inside the first rig's folder, hence a second rig. It is
    // destroyed first and puts HOME back to the first rig's folder, which then restores the
    // caller's.
    AlsaRig files(conf.str());

    AlsaPcm out;
    ASSERT_EQ(out.open("tofile", PcmDirection::Playback), 0);
    ASSERT_EQ(out.configure(48000, 2, 256, 1024), 0);
    EXPECT_EQ(out.granted().rate, 48000u);
    EXPECT_EQ(out.granted().channels, 2u);
    // Counts frames, not samples: with two channels the next sample is at 2 * done. The guard ends
    // a stream that makes no progress, and the size check below then fails.
    int64_t done = 0;
    for (int guard = 0; done < 3000 && guard < 1000; ++guard) {
        const int64_t n = out.writei(frames.data() + 2 * done, 3000 - done);
        if (n == -EAGAIN) {
            out.wait(100);
            continue;
        }
        ASSERT_GT(n, 0);
        done += n;
    }
    out.close();
    const std::vector<char> written = readBytes(rig / "out.raw");
    ASSERT_EQ(written.size(), frames.size() * 2);
    EXPECT_EQ(std::memcmp(written.data(), frames.data(), written.size()), 0);

    AlsaPcm in;
    ASSERT_EQ(in.open("fromfile", PcmDirection::Capture), 0);
    ASSERT_EQ(in.configure(48000, 2, 256, 1024), 0);
    ASSERT_EQ(in.start(), 0);
    std::vector<int16_t> got(frames.size());
    done = 0;
    for (int guard = 0; done < 3000 && guard < 1000; ++guard) {
        const int w = in.wait(100);
        ASSERT_GE(w, 0);
        // The cap keeps the last read inside `got`: 3000 is 11 * 256 + 184, so after eleven full
        // reads 184 frames are asked for.
        const int64_t n = in.readi(got.data() + 2 * done, std::min<int64_t>(256, 3000 - done));
        if (n == -EAGAIN) continue;
        ASSERT_GT(n, 0);
        done += n;
    }
    EXPECT_EQ(got, frames);
}

// 300 PCMs with a hint, one with a 300-byte description and names with
// bytes below 32 and above 127: every one listed in order, texts cut at
// the limit and kept as bytes.
TEST(AlsaPcm, HintListCutsAndKeepsBytes) {
    std::ostringstream conf;
    for (int i = 0; i < 300; ++i) {
        conf << "pcm.bv" << i << " { type null hint { show on description \"";
        if (i == 7)
            conf << std::string(300, 'd');
        else
            conf << "Device " << i;
        conf << "\" } }\n";
    }
    // \001 and \033 go into the file as backslash escapes for alsa-lib's parser to decode, while
    // \xe9 is written as the raw byte.
    conf << "pcm.\"odd\\001\xe9name\" { type null hint { show on description \"caf\xe9\\033\" } }\n";
    AlsaRig rig(conf.str());

    const std::vector<PcmHint> all = listAllPcms();
    std::vector<const PcmHint*> ours;
    for (const PcmHint& h : all)
        if (h.name.rfind("bv", 0) == 0) ours.push_back(&h);
    ASSERT_EQ(ours.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(ours[static_cast<size_t>(i)]->name, "bv" + std::to_string(i));
        // No IOID: both directions.
        EXPECT_TRUE(ours[static_cast<size_t>(i)]->playback && ours[static_cast<size_t>(i)]->capture) << i;
    }
    EXPECT_EQ(ours[7]->description, std::string(PcmHint::kHintTextBytes, 'd'));
    EXPECT_EQ(ours[8]->description, "Device 8");

    bool odd = false;
    for (const PcmHint& h : all)
        if (h.name == std::string("odd\001\xe9name")) {
            odd = true;
            EXPECT_EQ(h.description, std::string("caf\xe9\033"));
        }
    EXPECT_TRUE(odd);

    size_t inputs = 0;
    for (const PcmHint& h : listPcms(PcmDirection::Capture))
        if (h.name.rfind("bv", 0) == 0) ++inputs;
    EXPECT_EQ(inputs, 300u);
}

}  // namespace
}  // namespace brevant
