#pragma once
// Endpoints and keys fixed when the program is built.
namespace trovik::build {

extern const char* const backend_url;
extern const char* const update_feed_url;
extern const char* const updater_pubkey;
extern const char* const google_auth_url;
extern const char* const google_client_id;
// Empty unless the pages come from the development server.
extern const char* const dev_server_url;
// The hosted Whisper service and the streaming speech-to-text service, and
// a CA file trusted beside the system store for the latter (empty for none).
extern const char* const whisper_url;
extern const char* const stt_url;
extern const char* const stt_ca_file;
// The notebook service's REST API and web site, the topic service the model
// server reports to, the domain its announced address must be in, and a CA
// file trusted beside the system store for the model server (empty for none).
extern const char* const notebook_api_url;
extern const char* const notebook_web_url;
extern const char* const topic_service_url;
extern const char* const tunnel_domain;
extern const char* const model_server_ca_file;
// The checksums the model server checks its two downloads against (empty:
// the download is refused).
extern const char* const ollama_sha256;
extern const char* const cloudflared_sha256;
// An agent run's time limit in seconds; 0 keeps the run's own limits.
extern const int agent_time_limit_secs;

}  // namespace trovik::build
