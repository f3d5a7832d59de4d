// Renders the connection file of every profile in the catalogue with the launcher's own code,
// signs it the way the Remote Desktop client verifies .rdp files, and writes a C++ source that
// holds the signed files for the launcher to write unchanged.
//
//   sign_connection_files OUT.cpp FILES_DIR OPENSSL_OPTION...
//
// The OPENSSL_OPTIONs tell `openssl cms -sign` who signs: the signing certificate (-signer), its
// key (-inkey, from a file or through an engine), any certificates of its chain (-certfile), the
// key's pass phrase (-passin env:NAME). The key is only ever read by openssl.
//
// FILES_DIR receives each product's signed file as KEY.rdp (and KEY-followup.rdp), so that tests
// can compare what the launcher writes.
#include "common/windows_1251.h"
#include "launcher/product_catalogue.h"
#include "rdpfile/connection_file.h"
#include "server_hosts.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The settings Microsoft's own signer puts in a signature's scope, in its order and with its names.
// Any other setting stays in the file unsigned, as that signer leaves it: a scope the client does
// not expect risks the file being called damaged.
const std::pair<const char*, const char*> kSignableSettings[] = {
    {"full address", "Full Address"},
    {"alternate full address", "Alternate Full Address"},
    {"pcb", "PCB"},
    {"use redirection server name", "Use Redirection Server Name"},
    {"server port", "Server Port"},
    {"negotiate security layer", "Negotiate Security Layer"},
    {"enablecredsspsupport", "EnableCredSspSupport"},
    {"disableconnectionsharing", "DisableConnectionSharing"},
    {"autoreconnection enabled", "AutoReconnection Enabled"},
    {"gatewayhostname", "GatewayHostname"},
    {"gatewayusagemethod", "GatewayUsageMethod"},
    {"gatewayprofileusagemethod", "GatewayProfileUsageMethod"},
    {"gatewaycredentialssource", "GatewayCredentialsSource"},
    {"support url", "Support URL"},
    {"promptcredentialonce", "PromptCredentialOnce"},
    {"require pre-authentication", "Require pre-authentication"},
    {"pre-authentication server address", "Pre-authentication server address"},
    {"alternate shell", "Alternate Shell"},
    {"shell working directory", "Shell Working Directory"},
    {"remoteapplicationprogram", "RemoteApplicationProgram"},
    {"remoteapplicationexpandworkingdir", "RemoteApplicationExpandWorkingdir"},
    {"remoteapplicationmode", "RemoteApplicationMode"},
    {"remoteapplicationguid", "RemoteApplicationGuid"},
    {"remoteapplicationname", "RemoteApplicationName"},
    {"remoteapplicationicon", "RemoteApplicationIcon"},
    {"remoteapplicationfile", "RemoteApplicationFile"},
    {"remoteapplicationfileextensions", "RemoteApplicationFileExtensions"},
    {"remoteapplicationcmdline", "RemoteApplicationCmdLine"},
    {"remoteapplicationexpandcmdline", "RemoteApplicationExpandCmdLine"},
    {"prompt for credentials", "Prompt For Credentials"},
    {"authentication level", "Authentication Level"},
    {"audiomode", "AudioMode"},
    {"redirectdrives", "RedirectDrives"},
    {"redirectprinters", "RedirectPrinters"},
    {"redirectcomports", "RedirectCOMPorts"},
    {"redirectsmartcards", "RedirectSmartCards"},
    {"redirectposdevices", "RedirectPOSDevices"},
    {"redirectclipboard", "RedirectClipboard"},
    {"devicestoredirect", "DevicesToRedirect"},
    {"drivestoredirect", "DrivesToRedirect"},
    {"loadbalanceinfo", "LoadBalanceInfo"},
    {"redirectdirectx", "RedirectDirectX"},
    {"rdgiskdcproxy", "RDGIsKDCProxy"},
    {"kdcproxyname", "KDCProxyName"},
    {"eventloguploadaddress", "EventLogUploadAddress"},
};

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "sign_connection_files: %s\n", message.c_str());
    std::exit(1);
}

std::uint32_t AppendToString(void* file, const char* data, std::size_t size, std::size_t& written) {
    static_cast<std::string*>(file)->append(data, size);
    written = size;
    return 0;
}

// The file exactly as the launcher writes it: Windows-1251 lines ended by CR LF.
std::vector<std::string> RenderLines(const ConnectionProfile& profile) {
    std::string text;
    OutputBuffer out = {};
    out.write = AppendToString;
    out.file = &text;
    RenderConnectionFile(out, profile, false);
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Each character as the launcher converts it, in two bytes, low first.
std::string Utf16le(const std::string& cp1251) {
    std::string out;
    for (char byte : cp1251) {
        wchar_t character = Windows1251Character(byte);
        out += static_cast<char>(character & 0xFF);
        out += static_cast<char>(character >> 8);
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        Fail("cannot write " + path);
}

// Who signs: the options that name the certificate, its chain and its key to openssl.
using Signer = std::vector<const char*>;

// Detached CMS SignedData over message: SHA-256, no signed attributes, the signer's certificate
// and its chain included. What openssl says goes to a log, shown only when it fails: an engine
// announces itself at every signature.
std::string SignWithOpenssl(const std::string& message, const Signer& signer, const std::string& work) {
    WriteFile(work + ".msg", message);
    std::string in = work + ".msg", out = work + ".der", log = work + ".log";
    std::vector<const char*> args = {"openssl",  "cms", "-sign", "-binary",  "-noattr", "-md",      "sha256",
                                     "-outform", "DER", "-in",   in.c_str(), "-out",    out.c_str()};
    args.insert(args.end(), signer.begin(), signer.end());
    args.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int logFile = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (logFile < 0 || dup2(logFile, STDOUT_FILENO) < 0 || dup2(logFile, STDERR_FILENO) < 0)
            _exit(127);
        execvp("openssl", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        Fail("openssl could not sign the connection file:\n" + ReadFile(log));
    std::string signature = ReadFile(out);
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(log.c_str());
    return signature;
}

std::string Base64(const std::string& bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[group >> 18];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

std::string LittleEndian32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The signed file: the settings, the alternate address the client requires, the signature's
// scope and the signature, as UTF-16LE with a byte-order mark, so that Cyrillic values read
// the same on every client.
std::string SignedFile(const ConnectionProfile& profile, const Signer& signer, const std::string& work) {
    std::vector<std::string> lines = RenderLines(profile);
    auto find = [&lines](const std::string& name) {
        for (const std::string& line : lines)
            if (line.compare(0, name.size() + 1, name + ":") == 0)
                return &line;
        return static_cast<const std::string*>(nullptr);
    };
    if (find("alternate full address") == nullptr)
        lines.push_back("alternate full address:s:" + std::string(profile.serverHost));

    std::string signedLines, scope;
    for (const auto& [name, scopeName] : kSignableSettings) {
        if (const std::string* line = find(name)) {
            signedLines += *line + "\r\n";
            scope += (scope.empty() ? "" : ",") + std::string(scopeName);
        }
    }
    std::string scopeLine = "signscope:s:" + scope;
    std::string message = Utf16le(signedLines + scopeLine + "\r\n") + std::string(2, '\0');
    std::string signature = SignWithOpenssl(message, signer, work);
    std::string blob = LittleEndian32(0x00010001) + LittleEndian32(0x00000001) +
                       LittleEndian32(static_cast<std::uint32_t>(signature.size())) + signature;

    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    text += scopeLine + "\r\nsignature:s:" + Base64(blob) + "\r\n";
    return "\xFF\xFE" + Utf16le(text);
}

std::string CppBytes(std::string_view bytes) {
    std::string out = "\"";
    char escape[5];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(bytes[i]));
        out += escape;
        if (i % 32 == 31 && i + 1 < bytes.size())
            out += "\"\n    \"";
    }
    return out + "\"";
}

bool SameProfile(const ConnectionProfile& a, const ConnectionProfile& b) {
    return a.displayName == b.displayName && a.appAlias == b.appAlias && a.serverHost == b.serverHost &&
           a.serverPort == b.serverPort;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5)
        Fail("usage: sign_connection_files OUT.cpp FILES_DIR OPENSSL_OPTION...");
    std::string outPath = argv[1];
    std::string filesDir = argv[2];
    Signer signer(argv + 3, argv + argc);

    std::vector<std::pair<ConnectionProfile, std::string>> signedFiles;
    auto signedFileOf = [&](const ConnectionProfile& profile) -> const std::string& {
        for (const auto& [known, bytes] : signedFiles)
            if (SameProfile(known, profile))
                return bytes;
        signedFiles.emplace_back(profile, SignedFile(profile, signer, outPath));
        return signedFiles.back().second;
    };
    for (const ProductRow* row = CatalogueBegin(); row != CatalogueEnd(); ++row) {
        const std::string& bytes = signedFileOf(row->profile);
        WriteFile(filesDir + "/" + std::string(row->key) + ".rdp", bytes);
        if (row->followUp != nullptr) {
            const std::string& followUpBytes = signedFileOf(*row->followUp);
            WriteFile(filesDir + "/" + std::string(row->key) + "-followup.rdp", followUpBytes);
        }
    }

    std::string source = "// Generated by sign_connection_files: the signed connection files.\n"
                         "#include \"rdpfile/signed_connection_files.h\"\n"
                         "#include \"server_hosts.h\"\n\n"
                         "// Signed for these servers: a launcher built for others does not compile.\n";
    const std::pair<const char*, const char*> hosts[] = {{"LAUNCHER_HOST_A", LAUNCHER_HOST_A},
                                                         {"LAUNCHER_HOST_B", LAUNCHER_HOST_B},
                                                         {"LAUNCHER_HOST_C", LAUNCHER_HOST_C},
                                                         {"LAUNCHER_HOST_D", LAUNCHER_HOST_D},
                                                         {"LAUNCHER_HOST_E", LAUNCHER_HOST_E}};
    for (const auto& [name, host] : hosts)
        source += "static_assert(std::string_view(" + std::string(name) + ") == " + CppBytes(host) + ", \"" +
                  name + " differs from the host the connection files were signed for\");\n";
    source += "\nconst SignedConnectionFile kSignedConnectionFiles[] = {\n";
    for (const auto& [profile, bytes] : signedFiles) {
        source += "{{" + CppBytes(profile.displayName) + ", " + CppBytes(profile.appAlias) + ", " +
                  CppBytes(profile.serverHost) + ", " + CppBytes(profile.serverPort) +
                  "},\n std::string_view(" + CppBytes(bytes) + ", " + std::to_string(bytes.size()) + ")},\n";
    }
    source +=
        "};\n\nconst std::size_t kSignedConnectionFileCount = " + std::to_string(signedFiles.size()) + ";\n";
    WriteFile(outPath, source);
    return 0;
}
