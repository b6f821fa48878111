// The names of the codes in the report: each code's account (name and description) as the
// accounts files give it (conf/Accounts.h, the backend's own reader of them). The files are the
// ones the configuration names, each queue's `Codes` file, or files given for every queue. A
// file that cannot be read is a warning, not a failure: the report goes on without its names.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "conf/Accounts.h"
#include "conf/Config.h"

namespace report {

class AccountNames {
public:
    // No names at all.
    AccountNames();
    ~AccountNames();
    AccountNames(AccountNames&&) noexcept;
    AccountNames& operator=(AccountNames&&) noexcept;

    // The files of `config`: a job's codes are named by the file of its queue's policy
    // (its <Queue> section's Codes, else the global Codes line). Each file is read once,
    // however many queues name it. Why a file could not be read goes into `warnings`.
    [[nodiscard]] static AccountNames fromConfig(const conf::Config& config,
                                                 std::vector<std::string>& warnings);
    // The files at `paths`, for the jobs of every queue: the first of them that lists a code
    // names it.
    [[nodiscard]] static AccountNames fromFiles(const std::vector<std::string>& paths,
                                                std::vector<std::string>& warnings);

    // The account of main code `main` for a job of `queue`; nullptr when no file names it.
    [[nodiscard]] const conf::Account* main(std::string_view queue, std::string_view main) const;
    // The account of sub code `sub` of `main` for a job of `queue`; nullptr when none.
    [[nodiscard]] const conf::Account* sub(std::string_view queue, std::string_view main,
                                           std::string_view sub) const;

private:
    // The files of a job of `queue`, in the order they are asked.
    const std::vector<const conf::Accounts*>& filesOf(std::string_view queue) const;
    // The file at `path`, read the first time it is asked; nullptr when it cannot be read.
    const conf::Accounts* file(const std::string& path, std::vector<std::string>& warnings);

    std::map<std::string, std::unique_ptr<conf::Accounts>> files_;  // by path; null: unreadable
    std::optional<conf::Config> config_;             // the queues' files come from it, when given
    std::vector<const conf::Accounts*> everywhere_;  // without a configuration: for every queue
    // Each queue's files as asked so far (the configuration's by its queue's policy).
    mutable std::unordered_map<std::string, std::vector<const conf::Accounts*>> byQueue_;
};

}  // namespace report
