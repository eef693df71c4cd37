// The application's texts that more than one layer shows.
#pragma once

namespace tvo {

inline constexpr const char* kAppTitle = "Trovanto Professional 2.09";
inline constexpr const char* kSupportEmail = "support@trovanto.example";

}  // namespace tvo
