#include "core/core_environment.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/processor_core.h"
#include "platform/env/environment.h"

namespace brevant {

// PS: the product name in two halves for 2 s each, the web address scrolled
// (first and last step 1.5 s, the others 2 ticks), the local time in three
// forms for 1 s each.  RadioText: 60 s of the description, 30 s of credits.
const char kDefaultPsScript[] =
    "2s:VELMOR  /2s:BREVANT /<1=1.5s,2..-2=2t,-1=1.5s:www.brevant.example"
    "/1s:\\T2h\\:\\T02m\\:\\T02s/1s:\\T2h\\.\\T02m\\:\\T02s/1s:\\T2h\\:\\T02m\\:\\T02s";
const char kDefaultRadioTextScript[] =
    "60s:Velmor Brevant\\: Professional Audio Processing - www.brevant.example"
    "/30s:Velmor Brevant by the Brevant developers, 2024-2025 - www.brevant.example";

CpuSwitches cpu_switches_from_environment() {
    CpuSwitches s;
    const char* n = std::getenv("NUMBER_OF_PROCESSORS");
    if (n && std::strcmp(n, "1") != 0) {
        s.moreThanOne = true;
        if (std::strcmp(n, "2") != 0) s.moreThanTwo = true;
    }
    s.refreshAuto = !s.moreThanTwo;
    return s;
}

namespace {

void copyCut(char* dst, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(dst, text.data(), n);
    std::memset(dst + n, 0, size - n);
}

}  // namespace

void ProcessorCore::init_environment() {
    CoreConfig& c = config;
    const CpuSwitches cpus = cpu_switches_from_environment();
    c.moreThanOneCpu = cpus.moreThanOne;
    c.moreThanTwoCpus = cpus.moreThanTwo;
    c.refreshAuto = cpus.refreshAuto;

    // Ini files live in the configuration folder; without a home folder
    // they are named without a folder.
    const std::string folder = config_folder();
    const std::string prefix = folder.empty() ? std::string() : folder + "/";
    copyCut(c.profileCopy, sizeof c.profileCopy, profile_folder());

    std::memset(c.moduleFileName, 0, sizeof c.moduleFileName);
    std::memset(c.moduleBaseName, 0, sizeof c.moduleBaseName);
    c.iniBaseName = nullptr;
    c.iniNamedAfterModule = 0;
    const std::string module = module_path();
    copyCut(c.moduleFileName, sizeof c.moduleFileName, module);
    const IniFileName ini = ini_file_for_module(module);
    copyCut(iniPath, sizeof iniPath, prefix + ini.name);
    copyCut(defaultIniPath, sizeof defaultIniPath, prefix + default_ini_file_name());
    if (ini.namedAfterModule) {
        copyCut(c.moduleBaseName, sizeof c.moduleBaseName, ini.name.substr(0, ini.name.size() - 4));
        c.iniBaseName = c.moduleBaseName;
        c.iniNamedAfterModule = 1;
    } else {
        copyCut(c.moduleBaseName, sizeof c.moduleBaseName, module);
        c.iniBaseName = iniPath + std::min(prefix.size(), std::strlen(iniPath));
    }

    rds->setPs(kDefaultPsScript, false, false);
    rds->setRadioText(kDefaultRadioTextScript, false, false);
    c.environmentReady = 1;
}

}  // namespace brevant
