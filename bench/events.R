# The generated events of bench/nested.R and bench/string_floor.R: records
# shaped like GitHub's, with nested objects, arrays of objects and labels.

# "[...]" of the items of each of n records, given the record of every item.
json_arrays <- function(items, record, n) {
  groups <- split(items, factor(record, levels = seq_len(n)))
  paste0("[", vapply(groups, paste, "", collapse = ","), "]")
}

# n events, one JSON object each, with 0 to 4 commits and 0 to 3 labels.
# Commits and labels are made for all events at once and grouped by event
# afterwards, so that only the grouping loops in R; names and messages carry
# escapes. Deterministic through set.seed.
gen_events <- function(n, seed = 6L) {
  set.seed(seed)
  pick <- function(x, size = n) x[sample.int(length(x), size, replace = TRUE)]
  bool <- function(p, size = n) c("false", "true")[1L + (stats::runif(size) < p)]
  n_commits <- pick(0:4)
  of_commit <- rep.int(seq_len(n), n_commits)
  m <- length(of_commit)
  hex <- function() sample.int(.Machine$integer.max, m, replace = TRUE)
  who <- pick(1:5000, m)
  authors <- c("Ada Lovelace", "Grace Hopper", "Linus", "Ren\\u00e9e Dupont", "J. \\\"Bob\\\" Smith")
  words <- c("fix", "add", "remove", "refactor", "docs:", "typo", "tests", "bump", "caf\\u00e9", "parser")
  commits <- sprintf(paste0('{"sha":"%08x%08x%08x%08x%08x","author":{"name":"%s","email":"dev%d@example.com"},',
                            '"message":"%s %s %s\\n\\nSigned-off-by: dev%d","distinct":%s}'),
                     hex(), hex(), hex(), hex(), hex(), pick(authors, m), who,
                     pick(words, m), pick(words, m), pick(words, m), who, bool(0.9, m))
  of_label <- rep.int(seq_len(n), pick(0:3))
  labels <- sprintf('"%s"', pick(c("bug", "enhancement", "documentation", "help wanted", "wontfix",
                                   "question"), length(of_label)))
  login <- sprintf("user%d", pick(1:20000))
  created <- format(as.POSIXct("2015-01-01", tz = "UTC") + sort(stats::runif(n, 0, 30 * 86400)),
                    "%Y-%m-%dT%H:%M:%SZ", tz = "UTC")
  sprintf(paste0('{"id":"%.0f","type":"%s","actor":{"id":%d,"login":"%s","url":"https://api.github.com/users/%s"},',
                 '"repo":{"id":%d,"name":"%s/%s"},"payload":{"push_id":%d,"size":%d,"commits":%s},',
                 '"labels":%s,"public":%s,"created_at":"%s"}'),
          2489651045 + seq_len(n), pick(c("PushEvent", "CreateEvent", "WatchEvent", "ReleaseEvent", "ForkEvent")),
          pick(1:2e7), login, login, pick(1:3e7), login, pick(c("core", "www", "tools", "data", "api")),
          536863970L + seq_len(n), n_commits, json_arrays(commits, of_commit, n),
          json_arrays(labels, of_label, n), bool(0.95), created)
}
