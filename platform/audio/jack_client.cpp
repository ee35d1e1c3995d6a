#include "platform/audio/jack_client.h"

#include <jack/jack.h>
#include <pthread.h>

#include <cerrno>
#include <cstdlib>

namespace brevant {

namespace {

int onProcess(jack_nframes_t frames, void* arg) {
    return static_cast<JackClient::Handler*>(arg)->process(frames);
}

int onBufferSize(jack_nframes_t frames, void* arg) {
    static_cast<JackClient::Handler*>(arg)->bufferSizeChanged(frames);
    return 0;
}

int onSampleRate(jack_nframes_t rate, void* arg) {
    static_cast<JackClient::Handler*>(arg)->sampleRateChanged(rate);
    return 0;
}

int onXrun(void* arg) {
    static_cast<JackClient::Handler*>(arg)->xrun();
    return 0;
}

void onShutdown(void* arg) {
    static_cast<JackClient::Handler*>(arg)->shutdown();
}

// libjack's error and info lines go nowhere: the caller reports failures.
void quiet(const char*) {}

}  // namespace

JackClient::~JackClient() {
    close();
}

std::string JackClient::serverName() {
    const char* env = std::getenv("JACK_DEFAULT_SERVER");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string("default");
}

bool JackClient::open(const std::string& name, const std::string& server, Handler* handler) {
    close();
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
    const std::string s = server.empty() ? serverName() : server;
    jack_status_t status{};
    const auto options = static_cast<jack_options_t>(JackNoStartServer | JackServerName);
    client_ = jack_client_open(name.c_str(), options, &status, s.c_str());
    if (client_ == nullptr) return false;
    handler_ = handler;
    if (handler_ != nullptr) {
        jack_set_process_callback(client_, onProcess, handler_);
        jack_set_buffer_size_callback(client_, onBufferSize, handler_);
        jack_set_sample_rate_callback(client_, onSampleRate, handler_);
        jack_set_xrun_callback(client_, onXrun, handler_);
        jack_on_shutdown(client_, onShutdown, handler_);
    }
    return true;
}

void JackClient::close() {
    if (client_ == nullptr) return;
    deactivate();
    jack_client_close(client_);
    client_ = nullptr;
    handler_ = nullptr;
    ports_.clear();
    inputs_.clear();
}

uint32_t JackClient::sampleRate() const {
    return client_ != nullptr ? jack_get_sample_rate(client_) : 0;
}

uint32_t JackClient::bufferSize() const {
    return client_ != nullptr ? jack_get_buffer_size(client_) : 0;
}

std::vector<std::string> JackClient::physicalPorts(bool capture) const {
    std::vector<std::string> out;
    if (client_ == nullptr) return out;
    // A capture port gives the hardware's signal: an output of the server.
    const unsigned long flags = JackPortIsPhysical | (capture ? JackPortIsOutput : JackPortIsInput);
    const char** names = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    if (names == nullptr) return out;
    for (const char** p = names; *p != nullptr; ++p) out.emplace_back(*p);
    jack_free(names);
    return out;
}

int JackClient::registerPort(const std::string& shortName, bool input) {
    if (client_ == nullptr) return -1;
    jack_port_t* p = jack_port_register(client_, shortName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                        input ? JackPortIsInput : JackPortIsOutput, 0);
    if (p == nullptr) return -1;
    ports_.push_back(p);
    inputs_.push_back(input);
    return static_cast<int>(ports_.size()) - 1;
}

void JackClient::unregisterPorts() {
    if (client_ == nullptr) return;
    for (jack_port_t* p : ports_) jack_port_unregister(client_, p);
    ports_.clear();
    inputs_.clear();
}

std::string JackClient::portName(int port) const {
    if (port < 0 || port >= portCount()) return {};
    const char* n = jack_port_name(ports_[static_cast<size_t>(port)]);
    return n != nullptr ? std::string(n) : std::string();
}

bool JackClient::connect(int port, const std::string& other) {
    if (client_ == nullptr || port < 0 || port >= portCount()) return false;
    const std::string own = portName(port);
    const bool input = inputs_[static_cast<size_t>(port)];
    const int r = input ? jack_connect(client_, other.c_str(), own.c_str())
                        : jack_connect(client_, own.c_str(), other.c_str());
    return r == 0 || r == EEXIST;
}

float* JackClient::buffer(int port, uint32_t frames) const {
    if (port < 0 || port >= portCount()) return nullptr;
    return static_cast<float*>(jack_port_get_buffer(ports_[static_cast<size_t>(port)], frames));
}

bool JackClient::onProcessThread() const {
    if (client_ == nullptr || !active_) return false;
    return pthread_equal(jack_client_thread_id(client_), pthread_self()) != 0;
}

bool JackClient::activate() {
    if (client_ == nullptr) return false;
    if (active_) return true;
    active_ = jack_activate(client_) == 0;
    return active_;
}

void JackClient::deactivate() {
    if (client_ == nullptr || !active_) return;
    jack_deactivate(client_);
    active_ = false;
}

}  // namespace brevant
