/*
 * Holds the vocabulary of the control connection as compile-time constants, with no state behind
 * them. A command handler passes a code and a text to TForgeSession::Reply, which puts the number
 * and a blank before the text and CR LF after it. So the texts, apart from the greeting, carry
 * neither code nor line end. The names ending in Prefix or Suffix are pieces that a caller joins
 * round a value before the reply goes out. Clients act on the number, so changing one changes how
 * they go on.
 */
#pragma once
// The reply codes and texts of the FTP server, byte for byte.
#include <string_view>

namespace hearth::ftp {

inline constexpr int kOpening = 150;
inline constexpr int kOk = 200;
inline constexpr int kFeatures = 211;
inline constexpr int kFileStatus = 213;
inline constexpr int kSystemType = 215;
inline constexpr int kClosing = 221;
inline constexpr int kTransferDone = 226;
inline constexpr int kPassiveMode = 227;
inline constexpr int kExtendedPassiveMode = 229;
inline constexpr int kLoggedIn = 230;
// Answers NOOP, CWD, CDUP and, without the extensions, ABOR; with the extensions ABOR answers
// kTransferDone instead.
inline constexpr int kActionDone = 250;
// Besides PWD, this is also the success code of DELE, MKD and RMD.
inline constexpr int kPathReply = 257;
inline constexpr int kNeedPassword = 331;
inline constexpr int kRestarting = 350;
// Sent at the login or idle bound just before the command loop ends.
inline constexpr int kServiceClosing = 421;
inline constexpr int kCannotOpenData = 425;
inline constexpr int kTransferAborted = 426;
inline constexpr int kFileUnavailable = 450;
inline constexpr int kLocalError = 451;
// Stands for missing rights and for a folder command that fails: CWD to a folder that does not
// exist gets the same 501 as CWD to a refused one.
inline constexpr int kPermissionDenied = 501;
// Also answers a command whose gate is closed, such as FEAT without the extensions. Dispatch
// builds the text from word and argument: "FOO bar" gives "502 (FOO bar)".
inline constexpr int kUnknownCommand = 502;
inline constexpr int kBadParameter = 504;
inline constexpr int kNotLoggedIn = 530;
inline constexpr int kBadProtocol = 522;
inline constexpr int kNoSuchFile = 550;
// Explicit FTPS (RFC 4217), only while FtpTls is on.
inline constexpr int kAuthOk = 234;
inline constexpr int kBadSequence = 503;
inline constexpr int kNotProtected = 521;
// Same number as kBadProtocol, so only the command and the text tell the two apart, and a switch
// can't have both as cases.
inline constexpr int kTlsRefused = 522;
inline constexpr int kPolicyDenied = 534;
inline constexpr int kProtNotSupported = 536;

// Complete on the wire: "220-" opens a multi-line reply and "220 " closes it. It goes out through
// Send, because Reply would add a second code and turn the inner CR LF into blanks.
inline constexpr std::string_view kGreeting =
    "220- hearth 20070912  Moonstone 3\r\n220 Please enter your user name.\r\n";
inline constexpr std::string_view kOkText = "OK";
inline constexpr std::string_view kLoggedInText = "Logged in.";
inline constexpr std::string_view kPasswordRefusedText = "Password not accepted.";
inline constexpr std::string_view kGivePasswordText = "Give me your Password";
inline constexpr std::string_view kBadParameterText = "Command not implemended for that parameter.";
inline constexpr std::string_view kPermissionDeniedText = "Permission denied.";
inline constexpr std::string_view kFileExistsText = "file exists";
inline constexpr std::string_view kCannotOpenDataText = "Cannot open data connetion";
inline constexpr std::string_view kListenFailedText = "Error - winsock.listen";
// Follows a quoted path directly, hence the blank at its start.
inline constexpr std::string_view kCurrentDirSuffix = " is current directory.";
inline constexpr std::string_view kDeletedSuffix = " deleted.";
inline constexpr std::string_view kCreatedSuffix = " created.";
// RFC 959 puts six decimal numbers between this and the suffix, the last two being the port's high
// and low byte: port 50000 ends in 195,80, as 195 * 256 + 80 = 50000.
inline constexpr std::string_view kPassivePrefix = "Entering Passive Mode (";
inline constexpr std::string_view kPassiveSuffix = ").";
// With "REST 100" the pieces give "350 Restarting at 100. Send STORE or RETRIEVE to initiate
// transfer."
inline constexpr std::string_view kRestartPrefix = "Restarting at ";
inline constexpr std::string_view kRestartSuffix = ". Send STORE or RETRIEVE to initiate transfer.";
// The extensions (FtpExtensions).
inline constexpr std::string_view kGoodbyeText = "Goodbye.";
inline constexpr std::string_view kSystemText = "UNIX Type: L8";
inline constexpr std::string_view kFeaturesFirstText = "Features:";
inline constexpr std::string_view kFeaturesLastText = "End";
inline constexpr std::string_view kNoSuchFileText = "No such file or directory.";
// The port alone goes between this and the suffix, in decimal: "(|||50000|)".
inline constexpr std::string_view kExtendedPassivePrefix = "Entering Extended Passive Mode (|||";
inline constexpr std::string_view kExtendedPassiveSuffix = "|)";
inline constexpr std::string_view kBadProtocolText = "Network protocol not supported, use (1)";
// The same facts in the same order as EntryFacts describes, so a fact added there belongs here
// too.
inline constexpr std::string_view kMachineFacts = "type;size;modify;perm;unique;";
// A connection closed at its login or idle bound.
inline constexpr std::string_view kTimeoutText = "Timeout.";
// A transfer cut off by a failed or stalled data connection.
inline constexpr std::string_view kTransferAbortedText = "Connection closed; transfer aborted.";
// A transfer whose file could not be read or ended early, or whose bytes
// could not be written (disk full, a file-size limit).
inline constexpr std::string_view kLocalErrorText = "Local error in processing.";
inline constexpr std::string_view kAuthOkText = "AUTH TLS OK.";
inline constexpr std::string_view kAlreadyTlsText = "Already under TLS.";
inline constexpr std::string_view kTlsFirstText = "Use AUTH TLS first.";
inline constexpr std::string_view kPbszText = "PBSZ=0";
inline constexpr std::string_view kPbszFirstText = "Use PBSZ first.";
inline constexpr std::string_view kProtPrivateText = "Data connections are protected.";
inline constexpr std::string_view kProtClearText = "Data connections are in the clear.";
inline constexpr std::string_view kProtLevelsText = "Only PROT P and PROT C.";
inline constexpr std::string_view kCccDeniedText = "The control connection stays under TLS.";
inline constexpr std::string_view kLoginNeedsTlsText = "Log in under TLS: use AUTH TLS first.";
inline constexpr std::string_view kDataNeedsTlsText = "Data connections must be protected: use PROT P.";
inline constexpr std::string_view kReuseRequiredText =
    "The data connection's TLS session must resume the control connection's.";

}  // namespace hearth::ftp
