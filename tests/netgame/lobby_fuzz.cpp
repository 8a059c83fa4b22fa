// libFuzzer target for the lobby client's reply reader: any text the server
// sends must be read without overruns, within the word and field bounds.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "netgame/lobby.h"
#include "support/fuzz_seeds.h"

namespace {

FuzzSeeds make_seeds()
{
    return {fuzz_bytes("OK_WHO\thall\tzed\tyan\n"), fuzz_bytes("MSG\thall\tzed\tff8000\thi there\tPLA\thall\tamy\n"),
            fuzz_bytes("MSG_PRI\tbob\t00ff00\tpsst\tFRI\tdora\t1\tROO\thall\t3\n"),
            fuzz_bytes("PAR\thall\tfeast\tELO\t1200\tPAR_DEL\tfeast\tBEGIN_PARTY\tfeast\tLOGOUT\thall\tamy\n")};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size > LOBBY_RECEIVE_SIZE ? LOBBY_RECEIVE_SIZE : size);
    auto lobby = std::make_unique<Lobby>();
    lobby_reset(lobby.get());
    // Two passes: the second reads against the lists the first made.
    lobby_process_reply(lobby.get(), text.c_str());
    lobby_process_reply(lobby.get(), text.c_str());
    if (lobby->words.size() > static_cast<size_t>(LOBBY_MAX_WORDS))
        std::abort();
    for (const auto &lines : lobby->chat_lines)
        for (const LobbyChatLine &line : lines)
            if (line.sender.size() >= LOBBY_CHAT_FIELD_SIZE || line.text.size() >= LOBBY_CHAT_FIELD_SIZE)
                std::abort();
    return 0;
}
