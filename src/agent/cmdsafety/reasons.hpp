/*
 * Holds the wording of each reason as an inline constexpr pointer to a string literal, so any
 * number of sources can include the header and nothing has to own or free the texts.
 * shell_forms.cpp spells out the same wording for the reasons it returns, so a text changed here
 * must be changed there too if the two are to stay equal.
 */
#pragma once
// The reason texts of the command rules, as the question and the refusal show them.

namespace trovik::agent::reasons {

inline constexpr const char* kUnreadable = "a command the safety check cannot read";
inline constexpr const char* kUnreadableCode = "running code the safety check cannot read";
inline constexpr const char* kUnknownCode = "running code whose text is only known when it runs";
inline constexpr const char* kDownloaded = "running code downloaded from the internet";
// shell_form_risk gives this wording for a verb that holds a $ or a backquote, and also for eval
// and source when the line does not fix what they run.
inline constexpr const char* kUnknownName = "running a command whose name is only known when it runs";
inline constexpr const char* kInlineCode = "running inline code that deletes or overwrites files";
// The same wording answers find -delete, deleting through xargs and rsync with a --del option, not
// just a recursive rm.
inline constexpr const char* kTree = "deleting a whole folder tree by path";
inline constexpr const char* kFiles = "deleting files outside the working folders";
inline constexpr const char* kUnknownPlace = "changing files whose place is only known when it runs";
inline constexpr const char* kEverything = "deleting everything in a drive root or home folder";
inline constexpr const char* kRootOrHome = "recursive delete of a drive, Windows, or your home folder";
inline constexpr const char* kOverwrite = "overwriting your settings, keys or file contents";
inline constexpr const char* kSettings = "changing your settings, keys or start-up files";
inline constexpr const char* kRepositoryCode = "changing a repository's settings or hooks, which git runs as programs";
inline constexpr const char* kPermissions = "changing the owner or permissions of a whole folder tree";
inline constexpr const char* kSystem = "changing system files";
inline constexpr const char* kRawDisk = "writing raw data over a disk";
inline constexpr const char* kWipe = "wiping or repartitioning a disk";
// Also the answer to a write to /proc/sysrq-trigger, which needs no power command.
inline constexpr const char* kPower = "shutting down / repartitioning the machine";
inline constexpr const char* kService = "installing or removing a background service or scheduled task";
inline constexpr const char* kEveryProgram = "ending every program of this user";
inline constexpr const char* kSending = "sending private files off this computer";
inline constexpr const char* kOwnSettings = "changing Nolari's own settings";
inline constexpr const char* kOwnToken = "reading Nolari's sign-in or API token";
inline constexpr const char* kDiscard = "discarding uncommitted work";
// In git_risk this covers pushes that delete refs, forced branch deletion, filter-branch and
// reflog expire. A forced push has its own text and is tested first.
inline constexpr const char* kHistory = "deleting branches or shared history";
inline constexpr const char* kOutsideChange = "changing files outside the working folders";
inline constexpr const char* kKeysRead = "reading your keys or passwords";
inline constexpr const char* kOutsideRunner = "handing a command to a program that runs it outside the safety boundary";
inline constexpr const char* kMetadata = "changing the permissions, owner or dates of files outside the working folders";
inline constexpr const char* kForcePush = "force-pushing rewrites shared history";

}  // namespace trovik::agent::reasons
