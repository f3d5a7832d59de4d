#include "connection_file.h"

#include "common/io_failure.h"
#include "common/windows_1251.h"
#ifdef LAUNCHER_SIGNED_CONNECTION_FILES
#include "signed_connection_files.h"
#endif

#include <algorithm>
#include <cstring>

FixedText<2 * kMaxPath> FormatConnectionFilePath(std::wstring_view desktopFolder,
                                                 std::string_view displayName) {
    FixedText<2 * kMaxPath> path;
    Append(path, desktopFolder);
    Append(path, L"\\");
    AppendWindows1251(path, displayName);
    Append(path, L".rdp");
    return path;
}

void FlushOutput(OutputBuffer& out) {
    const char* data = out.bytes;
    std::size_t size = out.used;
    out.used = 0;
    while (size != 0 && out.error == 0) {
        std::size_t written = 0;
        out.error = out.write(out.file, data, size, written);
        if (out.error == 0 && written == 0)
            out.error = kDiskFullError;
        data += written;
        size -= written;
    }
}

static void PutBytes(OutputBuffer& out, std::string_view bytes) {
    while (!bytes.empty() && out.error == 0) {
        std::size_t count = std::min(bytes.size(), sizeof out.bytes - out.used);
        std::memcpy(out.bytes + out.used, bytes.data(), count);
        out.used += count;
        bytes.remove_prefix(count);
        if (out.used == sizeof out.bytes)
            FlushOutput(out);
    }
}

void StartUtf16(OutputBuffer& out) {
    PutBytes(out, "\xFF\xFE");
    out.utf16 = true;
}

static void PutText(OutputBuffer& out, std::string_view text) {
    if (!out.utf16) {
        PutBytes(out, text);
        return;
    }
    for (char byte : text) {
        wchar_t character = Windows1251Character(byte);
        const char unit[2] = {static_cast<char>(character & 0xFF), static_cast<char>(character >> 8)};
        PutBytes(out, std::string_view(unit, 2));
    }
}

struct SettingLine {
    std::string_view text;
    std::string_view ConnectionProfile::*field; // appended to text, or none
};

// The client settings are fixed; only the server, the port and the application vary.
static const SettingLine kSettingLines[kSettingLineCount] = {
    {"redirectclipboard:i:1", nullptr},
    {"redirectposdevices:i:0", nullptr},
    {"redirectprinters:i:1", nullptr},
    {"redirectcomports:i:0", nullptr},
    {"redirectsmartcards:i:0", nullptr},
    {"devicestoredirect:s:*", nullptr},
    {"drivestoredirect:s:*", nullptr},
    {"redirectdrives:i:1", nullptr},
    {"session bpp:i:24", nullptr},
    {"prompt for credentials on client:i:1", nullptr},
    {"span monitors:i:1", nullptr},
    {"use multimon:i:1", nullptr},
    {"remoteapplicationmode:i:1", nullptr},
    {"server port:i:", &ConnectionProfile::serverPort},
    {"allow font smoothing:i:1", nullptr},
    {"promptcredentialonce:i:1", nullptr},
    {"authentication level:i:0", nullptr},
    {"gatewayusagemethod:i:2", nullptr},
    {"gatewayprofileusagemethod:i:0", nullptr},
    {"gatewaycredentialssource:i:0", nullptr},
    {"full address:s:", &ConnectionProfile::serverHost},
    {"alternate shell:s:||", &ConnectionProfile::appAlias},
    {"remoteapplicationprogram:s:||", &ConnectionProfile::appAlias},
    {"gatewayhostname:s:", nullptr},
    {"remoteapplicationname:s:", &ConnectionProfile::appAlias},
    {"remoteapplicationcmdline:s:", nullptr},
    {"screen mode id:i:2", nullptr},
    {"winposstr:s:0,3,0,0,800,600", nullptr},
    {"compression:i:1", nullptr},
    {"keyboardhook:i:2", nullptr},
    {"audiocapturemode:i:0", nullptr},
    {"videoplaybackmode:i:1", nullptr},
    {"connection type:i:7", nullptr},
    {"networkautodetect:i:1", nullptr},
    {"bandwidthautodetect:i:1", nullptr},
    {"displayconnectionbar:i:1", nullptr},
    {"enableworkspacereconnect:i:0", nullptr},
    {"disable wallpaper:i:0", nullptr},
    {"allow desktop composition:i:0", nullptr},
    {"disable full window drag:i:1", nullptr},
    {"disable menu anims:i:1", nullptr},
    {"disable themes:i:0", nullptr},
    {"disable cursor setting:i:0", nullptr},
    {"bitmapcachepersistenable:i:1", nullptr},
    {"audiomode:i:0", nullptr},
    {"autoreconnection enabled:i:1", nullptr},
    {"prompt for credentials:i:0", nullptr},
    {"negotiate security layer:i:1", nullptr},
    {"remoteapplicationicon:s:", nullptr},
    {"shell working directory:s:", nullptr},
    {"gatewaybrokeringtype:i:0", nullptr},
    {"use redirection server name:i:0", nullptr},
    {"rdgiskdcproxy:i:0", nullptr},
    {"kdcproxyname:s:", nullptr},
    {"desktopwidth:i:800", nullptr},
    {"desktopheight:i:600", nullptr},
};

void PutSettingLine(OutputBuffer& out, const ConnectionProfile& profile, int index) {
    const SettingLine& line = kSettingLines[index];
    PutText(out, line.text);
    if (line.field != nullptr)
        PutText(out, profile.*line.field);
    PutText(out, "\r\n");
}

#ifdef LAUNCHER_SIGNED_CONNECTION_FILES
static bool SameProfile(const ConnectionProfile& a, const ConnectionProfile& b) {
    return a.displayName == b.displayName && a.appAlias == b.appAlias && a.serverHost == b.serverHost &&
           a.serverPort == b.serverPort;
}

std::string_view SignedConnectionFileOf(const ConnectionProfile& profile) {
    for (std::size_t i = 0; i < kSignedConnectionFileCount; ++i) {
        if (SameProfile(kSignedConnectionFiles[i].profile, profile))
            return kSignedConnectionFiles[i].bytes;
    }
    // The build signs every profile of the catalogue; an unsigned file would be opened with a
    // warning and without its redirections. 2 is the system's "file not found".
    FailWithIoError(2);
}

void PutSignedConnectionFile(OutputBuffer& out, std::string_view signedFile) { PutBytes(out, signedFile); }
#endif
