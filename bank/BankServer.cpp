#include "bank/BankServer.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "bank/ApiError.h"

namespace qomet::bank {
namespace {

using nlohmann::json;

constexpr size_t kBodyLimit = 1 << 20;

void Answer(httplib::Response& res, int status, const json& body)
{
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

void Refuse(httplib::Response& res, const ApiError& error) { Answer(res, error.Status(), error.Body()); }

// A JSON API body; browsers send a cross-site form only as a simple request,
// never as application/json, so other sites' pages cannot post here.
json Body(const httplib::Request& req)
{
  const std::string type = req.get_header_value("Content-Type");
  if (type.rfind("application/json", 0) != 0)
    throw ApiError(415, "not-json", "The request must be sent as application/json.");
  const json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded())
    throw ApiError(400, "malformed-json", "The request body is not valid JSON.");
  return body;
}

std::string ReadFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return {};
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const char* StatusWords(int status)
{
  switch (status) {
  case 404:
    return "There is nothing at this address.";
  case 405:
    return "This address does not take this method.";
  case 413:
    return "The request is too large.";
  default:
    return "The request cannot be answered.";
  }
}

}  // namespace

BankServer::BankServer(BankService& service, std::string wwwFolder, std::string qometJs)
    : service_(service), qometJs_(std::move(qometJs))
{
  server_.set_payload_max_length(kBodyLimit);
  // No other site may frame the bank's pages: a framed page would sign for it.
  server_.set_default_headers({{"Content-Security-Policy", "frame-ancestors 'self'"},
                               {"X-Frame-Options", "SAMEORIGIN"}});
  // The library's default adds SO_REUSEPORT, with which a second bank would
  // share the port of a running one instead of being told it is taken.
  server_.set_socket_options([](socket_t socket) {
    const int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  if (!server_.set_mount_point("/", wwwFolder))
    throw std::runtime_error("the bank's pages are not in " + wwwFolder + " (use --www DIR)");
  Routes();
}

void BankServer::Api(const char* path, json (BankService::*call)(const json&), int okStatus)
{
  server_.Post(path, [this, call, okStatus](const httplib::Request& req, httplib::Response& res) {
    try {
      Answer(res, okStatus, (service_.*call)(Body(req)));
    } catch (const ApiError& error) {
      Refuse(res, error);
    }
  });
}

void BankServer::Routes()
{
  Api("/api/enrol", &BankService::Enrol, 201);
  Api("/api/renew", &BankService::Renew, 201);
  Api("/api/challenge", &BankService::Challenge);
  Api("/api/login", &BankService::Login);
  Api("/api/orders", &BankService::Order);

  server_.Get("/api/info", [this](const httplib::Request&, httplib::Response& res) {
    Answer(res, 200, service_.Info());
  });
  server_.Get("/api/customer", [this](const httplib::Request& req, httplib::Response& res) {
    try {
      Answer(res, 200, service_.Customer(req.get_param_value("id")));
    } catch (const ApiError& error) {
      Refuse(res, error);
    }
  });
  server_.Get("/api/records", [this](const httplib::Request& req, httplib::Response& res) {
    const auto customer = req.has_param("customer") ? std::optional<std::string>(req.get_param_value("customer"))
                                                    : std::nullopt;
    Answer(res, 200, service_.Records(customer));
  });
  server_.Get("/qomet.js", [this](const httplib::Request&, httplib::Response& res) {
    const std::string script = ReadFile(qometJs_);
    if (script.empty()) {
      res.status = 404;
      res.set_content("// qomet.js is not installed at " + qometJs_ + "\n", "text/javascript");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(script, "text/javascript; charset=utf-8");
  });

  server_.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty())
      return;
    if (req.path.rfind("/api/", 0) == 0 || res.status == 413)
      Refuse(res, ApiError(res.status, "http-" + std::to_string(res.status), StatusWords(res.status)));
  });
  server_.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    std::string message = "The bank failed.";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      message = std::string("The bank failed: ") + e.what();
    } catch (...) {
    }
    Refuse(res, ApiError(500, "internal", message));
  });
}

int BankServer::Bind(int port)
{
  const int bound = port == 0 ? server_.bind_to_any_port(Host()) : (server_.bind_to_port(Host(), port) ? port : -1);
  if (bound <= 0)
    throw std::runtime_error("cannot listen on " + std::string(Host()) + ":" + std::to_string(port));
  return bound;
}

void BankServer::Run() { server_.listen_after_bind(); }

void BankServer::Stop() { server_.stop(); }

bool BankServer::Running() const { return server_.is_running(); }

}  // namespace qomet::bank
