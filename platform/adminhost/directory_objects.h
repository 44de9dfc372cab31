// What the administrator host reads and writes in the directory.
//
//   ListGatewayObjects   every object of class Mail-Gateway, by name
//   ExtensionLibraryOf   the library named by the gateway's administrator
//                        extension: its Extension-Name E gives the object
//                        "<site>/cn=Configuration/cn=Add-Ins/cn=E:i386",
//                        whose Admin-Extension-Dll names the library; empty
//                        when any link is missing
//   LastBlockNamed       the last Extension-Data value that begins with the
//                        UTF-16 name and its NUL, compared exactly, as the
//                        gateway service takes it; null when there is none
//   PutBlock             the block in place of that value, or after the
//                        others when there is none (earlier values of the
//                        same name and other blocks stay as they are)
//   CurrentAccount / MayWrite
//                        who runs the host, and whether that account may
//                        change an object: the machine's administrator
//                        (effective user 0) always, any other account when
//                        the object's Obj-Users lists it ("DOMAIN\user" or
//                        "user", without regard to case)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dapi/directory.h"

namespace zel::adminhost {

inline constexpr char kGatewayClass[] = "Mail-Gateway";
inline constexpr char kExtensionData[] = "Extension-Data";
inline constexpr char kDisplayName[] = "Admin-Display-Name";
inline constexpr char kObjectUsers[] = "Obj-Users";
inline constexpr char kMachineType[] = "i386";  // the machine type this platform stands for

struct GatewayObject {
  std::string dn;
  std::string displayName;
};

std::vector<GatewayObject> ListGatewayObjects();

// The first value of a text attribute, or empty.
std::string TextAttribute(const dapi::DirObject& object, std::string_view name);
// The object's display name: Admin-Display-Name, else its common name.
std::string DisplayNameOf(const dapi::DirObject& object);

std::string ExtensionLibraryOf(const dapi::DirObject& gateway);

// The name at the start of a block, or empty when it has no UTF-16 NUL.
std::u16string BlockName(std::string_view block);
const dapi::DirValue* LastBlockNamed(const std::vector<dapi::DirValue>& values, std::u16string_view name);
void PutBlock(std::vector<dapi::DirValue>* values, std::string_view block);

struct Account {
  std::string name;  // the login name
  bool administrator = false;
};
Account CurrentAccount();
bool MayWrite(const dapi::DirObject& object, const Account& account);

}  // namespace zel::adminhost
