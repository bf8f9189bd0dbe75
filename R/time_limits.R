# setTimeLimit() and setSessionTimeLimit() stop a call with a plain error,
# which a handler meant for a failing step (a file, a package that will not
# load) would take for that step's failure; R lifts the limit as it
# signals it, so the rest of the call would then run unbounded. Handlers
# pass these on.
time_limit_messages <- function() {
  gettext(c("reached elapsed time limit", "reached CPU time limit",
            "reached session elapsed time limit", "reached session CPU time limit"),
          domain = "R")
}

is_time_limit <- function(condition) conditionMessage(condition) %in% time_limit_messages()

# An error handler's first step: signals `condition` again if it is a limit.
pass_time_limit <- function(condition) if (is_time_limit(condition)) stop(condition)
