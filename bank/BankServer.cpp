#include "bank/BankServer.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <utility>

#include "bank/ApiError.h"
#include "bank/WholeFile.h"

namespace qomet::bank {
namespace {

constexpr size_t kBodyLimit = 1 << 20;
// More than a browser opens to one site; beyond them a slow connection makes
// room for a new one.
constexpr size_t kWorkers = 32;
const HttpConnection::Limits kLimits = {std::chrono::seconds(10), std::chrono::seconds(5), std::chrono::seconds(5),
                                        64 * 1024};

struct ApiCall {
  const char* path;
  std::string (BankService::*call)(const Json::Value&);
  int okStatus;
};

const ApiCall kApiCalls[] = {
    {"/api/enrol", &BankService::Enrol, 201},  {"/api/renew", &BankService::Renew, 201},
    {"/api/challenge", &BankService::Challenge, 200}, {"/api/login", &BankService::Login, 200},
    {"/api/orders", &BankService::Order, 200},
};

void Answer(httplib::Response& res, int status, const std::string& body)
{
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json; charset=utf-8");
}

void Refuse(httplib::Response& res, const ApiError& error) { Answer(res, error.Status(), error.Body()); }

// Refuses a request whose body stays unread; the connection ends after the
// answer, since the rest of the body is no next request.
ApiError Unread(ApiError error)
{
  if (HttpConnection* connection = HttpConnection::Current())
    connection->CloseAfterAnswer();
  return error;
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

bool HasBody(const httplib::Request& req)
{
  return req.has_header("Transfer-Encoding") || req.get_header_value<uint64_t>("Content-Length") > 0;
}

bool TakesBody(const httplib::Request& req)
{
  if (req.method != "POST")
    return false;
  for (const ApiCall& api : kApiCalls) {
    if (req.path == api.path)
      return true;
  }
  return false;
}

// The media type, without parameters, is application/json in any case.
// Browsers send a cross-site form only as a simple request, never as
// application/json, so other sites' pages cannot post here.
bool IsJsonType(const std::string& type)
{
  const std::string media = type.substr(0, type.find(';'));
  const auto first = media.find_first_not_of(" \t");
  const auto last = media.find_last_not_of(" \t");
  if (first == std::string::npos)
    return false;
  const std::string bare = media.substr(first, last - first + 1);
  return strcasecmp(bare.c_str(), "application/json") == 0;
}

// The body, read up to the limit whether its length is given or it comes in
// chunks.
std::string BodyText(const httplib::Request& req, const httplib::ContentReader& reader)
{
  if (req.get_header_value<uint64_t>("Content-Length") > kBodyLimit)
    throw Unread(ApiError(413, "http-413", StatusWords(413)));
  if (!IsJsonType(req.get_header_value("Content-Type")))
    throw Unread(ApiError(415, "not-json", "The request must be sent as application/json."));
  std::string body;
  bool tooLarge = false;
  const bool whole = reader([&body, &tooLarge](const char* data, size_t length) {
    tooLarge = length > kBodyLimit - body.size();
    if (!tooLarge)
      body.append(data, length);
    return !tooLarge;
  });
  if (tooLarge)
    throw Unread(ApiError(413, "http-413", StatusWords(413)));
  if (!whole)
    throw Unread(ApiError(400, "malformed-json", "The request body did not arrive whole."));
  return body;
}

// Nesting is refused as soon as it goes too deep, before the value is built
// any further: a deep value would be copied and written out recursively.
// A byte order mark before the value is read past, as RFC 8259 lets a reader
// do.
void Parse(const std::string& text, Json::Document& body)
{
  static const std::string kByteOrderMark = "\xEF\xBB\xBF";
  Json::Error error;
  const bool read = text.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0
                        ? Json::Parse(text.substr(kByteOrderMark.size()), body, error)
                        : Json::Parse(text, body, error);
  if (read)
    return;
  if (error.fault == Json::Fault::kTooDeep)
    throw ApiError(400, "bad-json",
                   "The request body nests deeper than " + std::to_string(Json::kDepthLimit) + " levels.");
  throw ApiError(400, "malformed-json", "The request body is not valid JSON.");
}

// A page is a plain file right in the page folder, named with letters,
// digits, '.', '-' and '_' (not starting with '.').
bool IsPageName(const std::string& name)
{
  if (name.empty() || name.size() > 100 || !std::isalnum(static_cast<unsigned char>(name[0])))
    return false;
  for (const char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      return false;
  }
  return true;
}

std::optional<std::string> PageFile(const std::string& folder, const std::string& name)
{
  if (!IsPageName(name))
    return std::nullopt;
  const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return std::nullopt;
  struct stat info = {};
  std::optional<std::string> text;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    text.emplace();
    char buffer[16384];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
      text->append(buffer, static_cast<size_t>(n));
    if (n < 0)
      text.reset();
  }
  ::close(fd);
  return text;
}

const char* PageType(const std::string& name)
{
  static const std::pair<const char*, const char*> types[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".png", "image/png"},
      {".svg", "image/svg+xml"},             {".ico", "image/x-icon"},
  };
  for (const auto& [suffix, type] : types) {
    const std::string tail = suffix;
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      return type;
  }
  return "application/octet-stream";
}

}  // namespace

BankServer::BankServer(BankService& service, std::string wwwFolder, std::string qometJs)
    : service_(service), wwwFolder_(std::move(wwwFolder)), qometJs_(std::move(qometJs)), server_(kWorkers, kLimits)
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
  std::error_code error;
  if (!std::filesystem::is_directory(wwwFolder_, error))
    throw std::runtime_error("the bank's pages are not in " + wwwFolder_ + " (use --www DIR)");
  Routes();
}

void BankServer::Api(const char* path, std::string (BankService::*call)(const Json::Value&), int okStatus)
{
  server_.Post(path, [this, call, okStatus](const httplib::Request& req, httplib::Response& res,
                                            const httplib::ContentReader& reader) {
    try {
      const std::string text = BodyText(req, reader);
      const HttpConnection::Working working;
      Json::Document body;
      Parse(text, body);
      Answer(res, okStatus, (service_.*call)(body));
    } catch (const ApiError& error) {
      Refuse(res, error);
    }
  });
}

void BankServer::Routes()
{
  for (const ApiCall& api : kApiCalls)
    Api(api.path, api.call, api.okStatus);

  // Only the API's calls read a body; any other request that carries one is
  // refused before it is read.
  server_.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!HasBody(req) || TakesBody(req))
      return httplib::Server::HandlerResponse::Unhandled;
    Refuse(res, Unread(ApiError(413, "http-413", "This address takes no request body.")));
    return httplib::Server::HandlerResponse::Handled;
  });

  server_.Get("/api/info", [this](const httplib::Request&, httplib::Response& res) {
    const HttpConnection::Working working;
    Answer(res, 200, service_.Info());
  });
  server_.Get("/api/customer", [this](const httplib::Request& req, httplib::Response& res) {
    const HttpConnection::Working working;
    try {
      Answer(res, 200, service_.Customer(req.get_param_value("id")));
    } catch (const ApiError& error) {
      Refuse(res, error);
    }
  });
  server_.Get("/api/records", [this](const httplib::Request& req, httplib::Response& res) {
    const HttpConnection::Working working;
    const auto customer = req.has_param("customer") ? std::optional<std::string>(req.get_param_value("customer"))
                                                    : std::nullopt;
    Answer(res, 200, service_.Records(customer));
  });
  server_.Get("/qomet.js", [this](const httplib::Request&, httplib::Response& res) {
    const std::string script = ReadWholeFile(qometJs_).value_or(std::string());
    if (script.empty()) {
      res.status = 404;
      res.set_content("// qomet.js is not installed at " + qometJs_ + "\n", "text/javascript");
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_content(script, "text/javascript; charset=utf-8");
  });
  server_.Get(R"(/([^/]*))", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1].str().empty() ? "index.html" : req.matches[1].str();
    const auto page = PageFile(wwwFolder_, name);
    if (!page) {
      res.status = 404;
      return;
    }
    res.set_content(*page, PageType(name));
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
  if (bound <= 0 || !server_.WidenBacklog(SOMAXCONN))
    throw std::runtime_error("cannot listen on " + std::string(Host()) + ":" + std::to_string(port));
  return bound;
}

void BankServer::Run() { server_.listen_after_bind(); }

void BankServer::Stop() { server_.stop(); }

bool BankServer::Running() const { return server_.is_running(); }

}  // namespace qomet::bank
