/*
 * Finds the account for a queue's main code or sub code in account files that are read up front.
 * Each distinct path is loaded once and kept in files_, which owns the accounts; the other members
 * only point into it. Built from a configuration, a lookup searches the one file the queue's
 * policy names; built from a list of paths, it searches all the loaded files for any queue, in the
 * order given.
 */
#include "report/AccountNames.h"

#include <utility>

namespace report {

AccountNames::AccountNames() = default;
AccountNames::~AccountNames() = default;
AccountNames::AccountNames(AccountNames&&) noexcept = default;
AccountNames& AccountNames::operator=(AccountNames&&) noexcept = default;

const conf::Accounts* AccountNames::file(const std::string& path,
                                         std::vector<std::string>& warnings) {
    if (auto known = files_.find(path); known != files_.end()) return known->second.get();
    Result<conf::Accounts> loaded = conf::loadAccounts(path);
    // The entry is made before the result is checked, so a file that failed stays as null: it is
    // warned about once and not read again.
    std::unique_ptr<conf::Accounts>& kept = files_[path];
    if (!loaded)
        warnings.push_back("the codes' names are not shown from " + loaded.reason());
    else
        kept = std::make_unique<conf::Accounts>(std::move(*loaded));
    return kept.get();
}

AccountNames AccountNames::fromConfig(const conf::Config& config,
                                      std::vector<std::string>& warnings) {
    AccountNames names;
    // Every file a queue may be named by, read now: the lookups then only find them.
    if (!config.defaults.codes.empty()) (void)names.file(config.defaults.codes, warnings);
    for (const conf::QueueSection& section : config.queues)
        if (section.codes && !section.codes->empty()) (void)names.file(*section.codes, warnings);
    names.config_ = config;
    return names;
}

AccountNames AccountNames::fromFiles(const std::vector<std::string>& paths,
                                     std::vector<std::string>& warnings) {
    AccountNames names;
    for (const std::string& path : paths)
        if (const conf::Accounts* accounts = names.file(path, warnings))
            names.everywhere_.push_back(accounts);
    return names;
}

const std::vector<const conf::Accounts*>& AccountNames::filesOf(std::string_view queue) const {
    if (!config_) return everywhere_;
    // Though the method is const, the first lookup of a queue fills byQueue_; later ones skip
    // policyFor. A queue whose file is absent or failed keeps an empty list.
    auto [at, added] = byQueue_.try_emplace(std::string(queue));
    if (added) {
        const std::string path = config_->policyFor(queue).codes;
        if (auto known = files_.find(path); known != files_.end() && known->second)
            at->second.push_back(known->second.get());
    }
    return at->second;
}

// The first file that has the code wins; null when none has it.
const conf::Account* AccountNames::main(std::string_view queue, std::string_view main) const {
    for (const conf::Accounts* accounts : filesOf(queue))
        if (const conf::Account* account = accounts->find(main)) return account;
    return nullptr;
}

const conf::Account* AccountNames::sub(std::string_view queue, std::string_view main,
                                       std::string_view sub) const {
    for (const conf::Accounts* accounts : filesOf(queue))
        if (const conf::Account* account = accounts->findSub(main, sub)) return account;
    return nullptr;
}

}  // namespace report
