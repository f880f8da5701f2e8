#pragma once

#include <functional>
#include <string>
#include <vector>

// How the token layer has the user pick one of several readers that hold a
// card. The token layer owns this seam and only asks through it; the dialog
// layer implements it, and whoever builds the token layer's user sets it.
class IReaderChoice {
public:
    // The answer when the user chose no reader.
    static constexpr int kNone = -1;

    // Looks at the readers again and puts the ones that hold a card now in
    // place of the lists (the user asked for it: a card was put in).
    using Relist = std::function<void(std::vector<std::string>& readers, std::vector<std::string>& labels)>;

    virtual ~IReaderChoice() = default;

    // readers[i] is a reader's name and labels[i] the label of the card in
    // it, both as the module gives them (blank-padded, UTF-8); the two lists
    // have the same length. Answers the index of the chosen reader in the
    // lists as last given (by the call or by `relist`), or kNone.
    virtual int Choose(const std::vector<std::string>& readers, const std::vector<std::string>& labels,
                       const Relist& relist) = 0;
};
