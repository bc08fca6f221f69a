// Fuzz target: the language server on an arbitrary document and arbitrary
// requests.
//
// The input is a document text, then (after a NUL byte, if there is one)
// a script: each group of four bytes is a request kind, a line and a
// column (UTF-16), and one more byte for what the request needs; a kind
// past the known ones sends the rest of the script as the body of one raw
// message. A request whose line byte is 128 or more ends a burst of
// messages after it: the server publishes what changed. At most 12 requests are read: answers are large (a completion
// lists every instruction with its hover), and parsing them back is most
// of the time an input takes. Every request must be answered exactly once, with its own id,
// and every range in an answer or a diagnostic must lie inside the
// document (the lines it has, the columns of that line).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lsp/lsp_server.h"

namespace {

using json = nlohmann::json;

const char* const URI = "file:///fuzz.mips";

std::vector<json> sent;

json message(int id, const char* method, json params) {
  json m{{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}};
  if (id >= 0) m["id"] = id;
  return m;
}

json position(uint8_t line, uint8_t character) { return json{{"line", line % 64}, {"character", character}}; }

// The length in UTF-16 units of each line of text.
std::vector<std::size_t> line_lengths(const std::string& text) {
  std::vector<std::size_t> lengths(1, 0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n')
      lengths.push_back(0);
    else if (c < 0x80 || c >= 0xc0)
      lengths.back() += c >= 0xf0 ? 2 : 1;
  }
  return lengths;
}

// Every "range" anywhere inside value lies within the document.
void check_ranges(const json& value, const std::vector<std::size_t>& lines) {
  if (value.is_object()) {
    if (value.contains("range")) {
      const json& range = value["range"];
      for (const char* end : {"start", "end"}) {
        const std::size_t line = range.at(end).at("line");
        const std::size_t character = range.at(end).at("character");
        if (line >= lines.size() || character > lines[line]) std::abort();
      }
    }
    for (const auto& item : value.items()) check_ranges(item.value(), lines);
  } else if (value.is_array()) {
    for (const json& item : value) check_ranges(item, lines);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string text = input.substr(0, nul);
  const std::string script = nul == std::string::npos ? "" : input.substr(nul + 1);

  sent.clear();
  mipsx::LspServer server([](const std::string& body) { sent.push_back(json::parse(body)); });
  server.handle(message(0, "initialize", {{"capabilities", json::object()}}).dump());
  server.handle(message(-1, "textDocument/didOpen",
                        {{"textDocument", {{"uri", URI}, {"languageId", "mips"}, {"version", 1}, {"text", text}}}})
                    .dump(-1, ' ', false, json::error_handler_t::replace));
  // The document as the server holds it: invalid UTF-8 was replaced.
  std::string held = json(text).dump(-1, ' ', false, json::error_handler_t::replace);
  held = json::parse(held).get<std::string>();

  int next_id = 1;
  std::vector<int> asked;
  std::size_t before_raw = static_cast<std::size_t>(-1);
  constexpr std::size_t MAX_REQUESTS = 12;
  for (std::size_t at = 0; at + 4 <= script.size() && at < 4 * MAX_REQUESTS; at += 4) {
    const auto kind = static_cast<uint8_t>(script[at]);
    const auto line = static_cast<uint8_t>(script[at + 1]);
    const auto column = static_cast<uint8_t>(script[at + 2]);
    const auto extra = static_cast<uint8_t>(script[at + 3]);
    const json doc{{"uri", URI}};
    const json where{{"textDocument", doc}, {"position", position(line, column)}};
    const int id = next_id++;
    switch (kind % 10) {
      case 0:
        server.handle(message(id, "textDocument/hover", where).dump());
        break;
      case 1:
        server.handle(message(id, "textDocument/definition", where).dump());
        break;
      case 2: {
        json params = where;
        params["context"] = {{"includeDeclaration", (extra & 1) != 0}};
        server.handle(message(id, "textDocument/references", params).dump());
        break;
      }
      case 3:
        server.handle(message(id, "textDocument/completion", where).dump());
        break;
      case 4:
        server.handle(message(id, "textDocument/documentSymbol", {{"textDocument", doc}}).dump());
        break;
      case 5: {
        const json range{{"start", position(line, column)}, {"end", position(line + extra % 4, 0)}};
        server.handle(message(id, "textDocument/codeAction",
                              {{"textDocument", doc}, {"range", range}, {"context", {{"diagnostics", json::array()}}}})
                          .dump());
        break;
      }
      case 6: {
        json params = where;
        params["newName"] = std::string(1 + extra % 9, static_cast<char>('a' + extra % 26));
        server.handle(message(id, "textDocument/rename", params).dump());
        break;
      }
      case 7:
        server.handle(message(id, "textDocument/prepareRename", where).dump());
        break;
      case 8: {
        // An incremental change: a byte of the script replaces a range.
        const json range{{"start", position(line, column)}, {"end", position(line, column + extra % 8)}};
        const std::string with(1, static_cast<char>(extra & 0x7f));
        server.handle(message(-1, "textDocument/didChange",
                              {{"textDocument", {{"uri", URI}, {"version", id}}},
                               {"contentChanges", json::array({json{{"range", range}, {"text", with}}})}})
                          .dump());
        // Keep the document to check against: ask the server for nothing,
        // follow the edit through a full text instead.
        server.handle(message(-1, "textDocument/didChange",
                              {{"textDocument", {{"uri", URI}, {"version", id}}},
                               {"contentChanges", json::array({json{{"text", held}}})}})
                          .dump());
        --next_id;
        continue;
      }
      default:
        server.publish_changed();
        before_raw = sent.size();
        server.handle(script.substr(at + 4));
        --next_id;
        at = script.size();
        continue;
    }
    asked.push_back(id);
    // A burst of messages ends here: the documents changed are published.
    if (line & 0x80) server.publish_changed();
  }
  server.publish_changed();

  // What came before the raw message: the answers, and the diagnostics,
  // the last of which are those of the document as it is.
  const std::vector<std::size_t> lines = line_lengths(held);
  std::vector<int> answered;
  const json* diagnostics = nullptr;
  for (std::size_t i = 0; i < sent.size() && i < before_raw; ++i) {
    const json& m = sent[i];
    if (m.value("method", "") == "textDocument/publishDiagnostics") {
      diagnostics = &m;
      continue;
    }
    if (m.value("method", "") == "window/showMessage") continue;  // an edit that could not be applied
    if (m["id"] == 0) continue;                                   // initialize
    if (!m.contains("result") && !m.contains("error")) std::abort();
    answered.push_back(m["id"]);
    check_ranges(m.value("result", json()), lines);
  }
  if (answered != asked || diagnostics == nullptr) std::abort();
  check_ranges(diagnostics->at("params").at("diagnostics"), lines);
  return 0;
}
