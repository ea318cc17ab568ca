// SPDX-License-Identifier: MIT
// osdprobe report: sends one link report to the bond manager and prints its answer.
#include <cjson/cJSON.h>
#include <fcntl.h>
#include <osdprobe.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "front/address.h"
#include "front/command_line.h"
#include "front/commands.h"
#include "shared/json_handle.h"
#include "shared/numbers.h"

namespace osdprobe::tool {
namespace {

// Builds link records from options and JSON files, sends them in one call and prints the answer.
// parse_command hands the options in order to take_report_option, which fills one LinkGroup;
// finish_group turns a complete group into a link_info and clears it for the next. --file closes
// the open group, then read_records_file appends the file's records to the same vector. run_report
// closes the last group itself, as no --link follows it, and creates the messaging context only
// when at least one record is ready. Bad input ends in a usage error, a failed send in status 1.
constexpr std::size_t kMaxFileBytes = 1 << 20;
// Shared by --delay and --msgs; the bound is that of uint32_t, the type both are parsed as.
constexpr const char* kWholeWanted = "a whole number from 0 to 4294967295";

struct ReportOptions {
  std::vector<link_info> records;
  bool osd = false;
  int64_t timeout_s = 5;
};

// One --link group: the five values of a record, each given once.
struct LinkGroup {
  // An optional keeps "not given" apart from a given 0, which is valid for the three numbers.
  std::optional<HostPort> src, dst;
  std::optional<uint32_t> delay, msgs;
  std::optional<float> ratio;
  bool empty() const { return !src && !dst && !delay && !msgs && !ratio; }
};

// Copies at most 131 bytes into the 132-byte field, so the zero fill leaves a terminating NUL and
// no stale bytes after a shorter address.
void copy_address(char (&field)[132], const std::string& address) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, address.data(), std::min(address.size(), sizeof field - 1));
}

bool finish_group(LinkGroup& group, std::vector<link_info>& records, std::string& error) {
  // An untouched group is no error: a --link before the first link, or right after a --file, adds
  // nothing.
  if (group.empty()) return true;
  // Names the first gap only, in this order. With one record stored and --delay absent, the
  // message is "link 2 has no --delay"; records read from a file count too.
  const char* missing = !group.src     ? "--src"
                        : !group.dst   ? "--dst"
                        : !group.delay ? "--delay"
                        : !group.msgs  ? "--msgs"
                        : !group.ratio ? "--ratio"
                                       : nullptr;
  if (missing != nullptr) {
    error = std::string("link ") + std::to_string(records.size() + 1) + " has no " + missing;
    return false;
  }
  link_info record{};
  copy_address(record.s_ip, group.src->address);
  record.s_port = group.src->port;
  copy_address(record.d_ip, group.dst->address);
  record.d_port = group.dst->port;
  record.avg_delay = *group.delay;
  record.msg_num = *group.msgs;
  record.ex_ratio = *group.ratio;
  records.push_back(record);
  // Cleared so that the next link starts with nothing given; otherwise its --src would be refused
  // as a second one.
  group = LinkGroup();
  return true;
}

// Records come from a regular file only: a FIFO would hold the command until some writer came
// (O_NONBLOCK keeps the open itself from waiting), a device such as /dev/zero never ends.
std::unique_ptr<FILE, int (*)(FILE*)> open_regular_file(const std::string& path,
                                                        std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(nullptr, std::fclose);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    error = path + ": not a regular file";
  } else {
    file.reset(fdopen(fd, "r"));
    if (!file) error = path + ": " + std::strerror(errno);
  }
  // Closes the descriptor only when no FILE took it over, since fclose closes it otherwise and a
  // second close could hit a descriptor opened in between. The error text is made before this, as
  // close may change errno.
  if (fd >= 0 && !file) close(fd);
  return file;
}

bool read_text_file(const std::string& path, std::string& text, std::string& error) {
  std::unique_ptr<FILE, int (*)(FILE*)> file = open_regular_file(path, error);
  if (!file) return false;
  char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
    text.append(chunk, n);
    // Checked after each chunk, so text can pass the limit by at most one chunk before the
    // refusal; a file of exactly 1048576 bytes is accepted.
    if (text.size() > kMaxFileBytes) {
      error = path + ": larger than 1 MiB";
      return false;
    }
  }
  return true;
}

bool json_uint(const cJSON* object, const char* name, uint32_t limit, uint32_t& out,
               std::string& error) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  // A missing member or one of another type becomes -1, which the range test refuses with the same
  // message.
  const double value = cJSON_IsNumber(item) ? item->valuedouble : -1;
  // Written as a negated "in range" so that NaN, which fails the comparisons, is refused too; 80.5
  // fails because its floor is 80. The check must precede the cast, since converting a double
  // outside uint32_t's range is undefined.
  if (!(value >= 0 && value <= limit && std::floor(value) == value)) {
    error =
        std::string("\"") + name + "\" must be a whole number from 0 to " + std::to_string(limit);
    return false;
  }
  out = static_cast<uint32_t>(value);
  return true;
}

bool json_address(const cJSON* object, const char* name, char (&field)[132], std::string& error) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  // The type test comes first because valuestring holds a text only for a string item.
  if (!cJSON_IsString(item) || !is_ip_address(item->valuestring)) {
    error = std::string("\"") + name + "\" must be an IPv4 or IPv6 address";
    return false;
  }
  copy_address(field, item->valuestring);
  return true;
}

bool json_record(const cJSON* object, link_info& record, std::string& error) {
  const cJSON* ratio = cJSON_GetObjectItemCaseSensitive(object, "ex_ratio");
  // The record holds a float: 1e39 has no float, and would go out as null.
  if (!cJSON_IsNumber(ratio) || !(std::fabs(ratio->valuedouble) <= FLT_MAX)) {
    error = "\"ex_ratio\" must be a number within a float's range";
    return false;
  }
  record.ex_ratio = static_cast<float>(ratio->valuedouble);
  // Stops at the first bad member, whose message is the one reported; ports are held to 65535
  // although their fields are 32 bits wide.
  return json_address(object, "s_ip", record.s_ip, error) &&
         json_uint(object, "s_port", 65535, record.s_port, error) &&
         json_address(object, "d_ip", record.d_ip, error) &&
         json_uint(object, "d_port", 65535, record.d_port, error) &&
         json_uint(object, "avg_delay", UINT32_MAX, record.avg_delay, error) &&
         json_uint(object, "msg_num", UINT32_MAX, record.msg_num, error);
}

// A JSON array of records with the request's member names, or a whole request as the
// stand-in bond manager prints it (its "data"."link_info" array).
bool read_records_file(const std::string& path, std::vector<link_info>& records,
                       std::string& error) {
  std::string text;
  if (!read_text_file(path, text, error)) return false;
  // Owns the whole tree; list and element point into it, so it must outlive the loop.
  JsonDocument document(cJSON_Parse(text.c_str()));
  const cJSON* list = document.get();
  if (cJSON_IsObject(list)) {
    // The lookups pass a null object on as null, so a request without data or link_info ends at
    // the array check below, as does text that is not JSON.
    list = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(list, "data"),
                                            "link_info");
  }
  if (!cJSON_IsArray(list) || cJSON_GetArraySize(list) == 0) {
    error = path + ": not a JSON array of link records";
    return false;
  }
  int index = 0;
  for (const cJSON* element = list->child; element != nullptr; element = element->next, ++index) {
    link_info record{};
    if (!cJSON_IsObject(element) || !json_record(element, record, error)) {
      // The inner error is read before the assignment replaces it, so a bad port in the second
      // element gives the path, "record 2" and then the message about "s_port".
      error = path + ": record " + std::to_string(index + 1) + ": " +
              (cJSON_IsObject(element) ? error : std::string("not an object"));
      return false;
    }
    records.push_back(record);
  }
  return true;
}

const CommandSpec kReport = {
    "report",
    "usage: osdprobe report --src IP:PORT --dst IP:PORT --delay N --msgs N --ratio X\n"
    "                       [--link --src ... --ratio X]... [--file RECORDS.json] [--osd] "
    "[--timeout S]\n",
    "  Sends one link report to the bond manager at ipc:///var/run/bm.ipc and prints its answer.\n"
    "  --src, --dst     the link's ends: IPv4:PORT or [IPv6]:PORT\n"
    "  --delay, --msgs  its average delay and message count (0 to 4294967295)\n"
    "  --ratio          its ratio (a decimal number: 0.5, .5, 2)\n"
    "  --link           starts the next record\n"
    "  --file F         records from a JSON array, or a request line as bond-manager prints it\n"
    "  --osd            send through send_message_for_osd (one kept socket)\n"
    "  --timeout S      seconds to wait for the answer (default 5)\n",
    {{"src", 0, true},
     {"dst", 0, true},
     {"delay", 0, true},
     {"msgs", 0, true},
     {"ratio", 0, true},
     {"link", 0, false},
     {"osd", 0, false},
     {"timeout", 0, true},
     {"file", 0, true}},
};

// Takes one option of the command line, in order; `group` is the record being given.
bool take_report_option(const std::string& option, const char* value, LinkGroup& group,
                        ReportOptions& options, std::string& error) {
  const std::string named = "option --" + option;
  // Run before the slot is written, so a repeated option never silently replaces the first value.
  auto given_twice = [&](bool given) {
    if (given) error = named + " given twice for one link (start the next with --link)";
    return given;
  };
  // `parsed` is the value or nullopt; `wanted` says what it should have been.
  auto take = [&](auto parsed, auto& slot, const char* wanted) {
    if (given_twice(slot.has_value())) return false;
    slot = parsed;
    if (!slot) error = refusal(named, value, wanted);
    return slot.has_value();
  };
  auto take_address = [&](std::optional<HostPort>& slot) {
    if (given_twice(slot.has_value())) return false;
    slot = parse_host_port(value, error);
    if (!slot) error = named + ": " + error;
    return slot.has_value();
  };
  if (option == "src") return take_address(group.src);
  if (option == "dst") return take_address(group.dst);
  if (option == "delay") return take(parse_whole<uint32_t>(value), group.delay, kWholeWanted);
  if (option == "msgs") return take(parse_whole<uint32_t>(value), group.msgs, kWholeWanted);
  if (option == "ratio")
    return take(parse_decimal<float>(value), group.ratio, "a decimal number (0.5, .5, 2)");
  if (option == "link") return finish_group(group, options.records, error);
  if (option == "osd") {
    options.osd = true;
    return true;
  }
  if (option == "timeout") {
    // Parsed as signed, so -1 is read as a number and then refused by the lower bound, like 0.
    const std::optional<int64_t> timeout = parse_whole<int64_t>(value);
    if (!timeout || *timeout < 1) {
      error = refusal(named, value, "a whole number of seconds, at least 1");
      return false;
    }
    options.timeout_s = *timeout;
    return true;
  }
  // --file
  return finish_group(group, options.records, error) &&
         read_records_file(value, options.records, error);
}

}  // namespace

int run_report(int argc, char** argv) {
  ReportOptions options;
  LinkGroup group;
  std::vector<std::string> positional;
  const auto on_option = [&](const OptionSpec& option, const char* value, std::string& error) {
    return take_report_option(option.name, value, group, options, error);
  };
  if (std::optional<int> status = parse_command(kReport, argc, argv, on_option, positional))
    return *status;
  std::string error;
  if (!finish_group(group, options.records, error)) return usage_error(kReport, error);
  if (options.records.empty())
    return usage_error(
        kReport, "nothing to report: give --src, --dst, --delay, --msgs and --ratio, or --file");
  // Reached only after the usage checks, so a usage error leaves no context to destroy.
  void* ctx = create_zmq_ctx();
  if (ctx == nullptr) {
    std::fprintf(stderr, "osdprobe report: the messaging context cannot be created\n");
    return 1;
  }
  int32_t answer = 0;
  const uint32_t count = static_cast<uint32_t>(options.records.size());
  const int rc =
      options.osd
          ? send_message_for_osd(ctx, options.records.data(), count, &answer, options.timeout_s)
          : send_message(ctx, options.records.data(), count, &answer, options.timeout_s);
  // Each way of sending has its own teardown, so this choice has to match the one above. It runs
  // before rc is looked at, so that a failed send is followed by it too.
  options.osd ? destroy_zmq_ctx_for_osd() : destroy_zmq_ctx();
  if (rc != OSDPROBE_OK) {
    std::fflush(stdout);  // the OSD path's own error line comes first
    std::fprintf(stderr, "osdprobe report: %s (%d): %s\n", osdprobe_result_name(rc), rc,
                 osdprobe_result_text(rc));
    return 1;
  }
  std::printf("answer %d\n", answer);
  return 0;
}

}  // namespace osdprobe::tool
