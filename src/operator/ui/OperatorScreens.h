#pragma once
// The operator screens' place in the shell: the log-in page under "LogInViewController".
namespace operator_ui {

class OperatorScreens {
public:
    OperatorScreens() = delete;
    static void install();
};

} // namespace operator_ui
