# Build settings: wire constants the maker's backend publishes, and deployment values that are
# not public. The latter have development defaults here and are overridden for a release build
# with -D...; none of them is a literal in the code and the launcher never logs them.

# Published by the backend: kept at these values.
set(VANTOREL_PLATFORM_ID "windows-x64" CACHE STRING "Platform identifier sent to the backend")
set(VANTOREL_GAME_EXE "Vantorel.exe" CACHE STRING "Game executable name inside the game folder")

# Deployment values (development defaults).
set(VANTOREL_DOWNLOAD_HOST "downloads.vantorel.invalid" CACHE STRING "Maker's download host (default API base and self-update endpoint)")
set(VANTOREL_UPDATER_ENDPOINT "" CACHE STRING "Self-update manifest URL; empty means https://<download host>/launcher-releases/latest.json")
set(VANTOREL_UPDATER_PUBKEY "" CACHE STRING "minisign public key (base64, as in the .pub file's second line) of launcher updates")
set(VANTOREL_BRANCH_TOKEN_TEST "922844e4981fd898f5e4035c6e6c985d8958cde8875450cb4c3fd9b4b5c67085" CACHE STRING "Access token of the test branch")
set(VANTOREL_BRANCH_TOKEN_DEV "5354bf16eec769fe5988c4a8f8a2a6f995648aa9deb7d06b6b5ddc4558c0cc8b" CACHE STRING "Access token of the dev branch")
# SHA-256 of the development password "vantorel-dev" (development builds only).
set(VANTOREL_DEV_PASSWORD_SHA256 "4f5d27e76915c90181394f8a58b41a2af47c132283cd1ccf68513a41429c2ffd" CACHE STRING "Lowercase hex SHA-256 of the developer-mode password")
set(VANTOREL_GAME_SERVER_PROD "127.0.0.1:7401" CACHE STRING "host:port of the prod game server")
set(VANTOREL_GAME_SERVER_PUBLIC_TEST "127.0.0.1:7402" CACHE STRING "host:port of the public_test game server")
set(VANTOREL_GAME_SERVER_TEST "127.0.0.1:7403" CACHE STRING "host:port of the test game server")
set(VANTOREL_GAME_SERVER_DEV "127.0.0.1:7404" CACHE STRING "host:port of the dev game server")

configure_file(${CMAKE_SOURCE_DIR}/src/build_config.h.in ${CMAKE_BINARY_DIR}/generated/build_config.h @ONLY)
