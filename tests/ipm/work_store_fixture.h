// A small work store for the interior-point tests: items registered from
// the test's own values and removed again at the end.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "kelvo/data_pool.h"

namespace ipm_test {

class WorkStore {
public:
    // The body runs before the members are destroyed, so the pool forgets each pointer while its
    // storage still exists.
    ~WorkStore() {
        for (const std::string& n : names_) DataPool::instance()->remove(n.c_str(), __FILE__, __LINE__);
    }
    int* i(const char* name, int v) {
        ints_.push_back(v);
        add(name);
        DataPool::instance()->addIntRef(name, &ints_.back(), __FILE__, __LINE__);
        return &ints_.back();
    }
    double* d(const char* name, double v) {
        doubles_.push_back(v);
        add(name);
        DataPool::instance()->addDouble(name, &doubles_.back(), __FILE__, __LINE__);
        return &doubles_.back();
    }
    // The pool keeps the address and length taken here. Growing the returned vector past its
    // capacity would move its data away from the registered address, so tests should only change
    // elements in place.
    std::vector<int>& ia(const char* name, std::vector<int> v) {
        iarrays_.push_back(std::move(v));
        std::vector<int>& a = iarrays_.back();
        // An empty vector may have a null data(); reserving one element gives the pool a real
        // address while the registered length stays 0.
        if (a.empty()) a.reserve(1);
        add(name);
        DataPool::instance()->addIntArray(name, a.data(), static_cast<int>(a.size()), __FILE__, __LINE__);
        return a;
    }
    std::vector<double>& da(const char* name, std::vector<double> v) {
        darrays_.push_back(std::move(v));
        std::vector<double>& a = darrays_.back();
        if (a.empty()) a.reserve(1);
        add(name);
        DataPool::instance()->addDoubleArray(name, a.data(), static_cast<int>(a.size()), __FILE__, __LINE__);
        return a;
    }

private:
    void add(const char* name) { names_.emplace_back(name); }
    std::vector<std::string> names_;
    // Deques, because push_back at the end never moves existing elements; a vector would
    // invalidate addresses already registered.
    std::deque<int> ints_;
    std::deque<double> doubles_;
    std::deque<std::vector<int>> iarrays_;
    std::deque<std::vector<double>> darrays_;
};

}  // namespace ipm_test
