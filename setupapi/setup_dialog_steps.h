// The setup program's conversation: its messages, the dialog loop every
// step uses, and the steps that ask for the site kind, the Exchange server,
// the site and the service parameters, with their checks in order.
//
//   SetupMessageBox         a message of the table in its box style, the
//                           normal cursor shown while it waits; the button
//   ShowInternalError       0xC00003F9 with this module's name and a line
//   RunDialogLoop           shows a dialog until it is accepted (OK,
//                           CONTINUE, or one of the events given); CANCEL
//                           or EXIT asks whether to quit (dialog 108) and
//                           shows it again; any other event shows it again.
//                           The normal cursor is shown while it waits. The
//                           accepting event, upper case
//   AskQuitSetup            dialog 108: Resume returns, Exit ends setup
//                           without a failure or success dialog
//   AskButtonChoice         a button dialog; REMOVE also ends it
//   AskSiteType             dialog 117: "YES" gateway site, "NO" downstream
//   AskExchangeServer       dialog 102 until a server whose System
//                           Attendant and directory run is named
//   AskSite                 dialogs 106 and 101: a site of the server's
//                           first organization
//   AskServiceParameters    dialog 103 until FValidateServiceParameters
//                           accepts its five values
//   FCheckDiskSpace         the sections' files fit on their drives
//   FillListSymbol          a toolkit list symbol set to the items
//   ShowStatus / PopStatus  a status dialog over the others
//   FExchangeServerRunning  status 115 while MSExchangeSA and MSExchangeDS
//                           are looked at on a server
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/global_memory.h"
#include "platform/win32/types.h"
#include "setupapi/setup_messages.h"
#include "setupapi/setup_state.h"

namespace zel::setup {

int SetupMessageBox(DWORD id, std::initializer_list<SetupInsert> inserts = {});
void ShowInternalError(const char* file, int line);
#define SETUP_INTERNAL_ERROR() ::zel::setup::ShowInternalError(__FILE__, __LINE__)

std::string RunDialogLoop(WORD dialogId, const char* procedure, const char* helpKey,
                          std::initializer_list<const char*> alsoEnding = {});
void AskQuitSetup();
std::string AskButtonChoice(WORD dialogId, const char* helpKey);
std::string AskSiteType(WORD dialogId, const char* helpKey);
void AskExchangeServer(std::string* server);
void AskSite(const std::string& server, std::string* site);

// sections: the INF sections whose files the service directory's drive
// must hold.
void AskServiceParameters(const std::vector<std::string>& sections, const std::string& sourceDirectory,
                          ServiceParameters* parameters);
bool FValidateServiceParameters(const std::string& sourceDirectory, const std::vector<std::string>& sections,
                                const ServiceParameters& parameters);
bool FCheckDiskSpace(const std::string& sourceDirectory, const std::vector<std::string>& sections,
                     const std::string& destination);

void FillListSymbol(const char* symbol, const std::vector<std::string>& items);
void ShowStatus(WORD dialogId);
void PopStatus();
bool FExchangeServerRunning(const std::string& server);

// The strings of a multi-string (null: none).
std::vector<std::string> MultiStrings(const char* list);

// Owns a string or list the installation library returned.
struct GlobalFreer {
  void operator()(char* block) const { GlobalFree(block); }
};
using GlobalText = std::unique_ptr<char, GlobalFreer>;

}  // namespace zel::setup
