# Draws bench/results.csv, as written by run_all.R, into a bar chart of
# quillet's speed-up over each peer (the peer's median time over quillet's),
# one group of bars per workload, the tables one after another, on a log
# scale with a line at 1. Base graphics only.
# Usage: Rscript bench/plot.R [results.csv [speedup.png]]
.f <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE)[1])
dir <- if (is.na(.f)) "bench" else dirname(gsub("~+~", " ", .f, fixed = TRUE))
args <- commandArgs(trailingOnly = TRUE)
csv <- if (length(args) >= 1L) args[1] else file.path(dir, "results.csv")
out <- if (length(args) >= 2L) args[2] else file.path(dir, "speedup.png")

res <- utils::read.csv(csv, check.names = FALSE)
res <- res[is.finite(res$ratio) & res$ratio > 0, ]
if (!nrow(res)) stop("no speed-ups to draw in ", csv)

# One colour per peer package, named by the first word of the row's label
# ("jsonlite stream_in" is jsonlite's).
package_of <- sub(" .*", "", res$peer)
palette <- c(jsonlite = "#E69F00", yyjsonr = "#0072B2", RcppSimdJson = "#009E73")
other <- setdiff(unique(package_of), names(palette))
palette <- c(palette, stats::setNames(grDevices::hcl.colors(max(1, length(other)))[seq_along(other)], other))
palette <- palette[names(palette) %in% package_of]

# Rows from the top: a heading per table, then one bar per peer row, with a
# gap after each workload's group.
tables <- unique(res$table)
# A table whose quillet row is not plain "quillet" names it.
ours <- res$ours[match(tables, res$table)]
headings <- ifelse(ours == "quillet", tables, sprintf("%s (%s)", tables, ours))
y <- numeric(nrow(res))
heading_y <- numeric(length(tables))
label_y <- list()
at <- 0
for (k in seq_along(tables)) {
  at <- at + 1.6
  heading_y[k] <- at
  for (w in unique(res$workload[res$table == tables[k]])) {
    rows <- which(res$table == tables[k] & res$workload == w)
    y[rows] <- at + seq_along(rows)
    label_y[[length(label_y) + 1L]] <- list(text = w, y = mean(y[rows]))
    at <- at + length(rows) + 0.4
  }
}

open_png <- function(path, width, height) {
  if (capabilities("png")) {
    grDevices::png(path, width = width, height = height, res = 110)
  } else if (capabilities("cairo")) {
    grDevices::png(path, width = width, height = height, res = 110, type = "cairo")
  } else {
    grDevices::bitmap(path, type = "png16m", width = width / 110,
                      height = height / 110, res = 110)
  }
}

width <- 1400
height <- 220 + 19 * at
open_png(out, width, height)
op <- par(cex = 0.9)
labels <- vapply(label_y, `[[`, "", "text")
left <- max(strwidth(labels, units = "inches", cex = 0.9 * 0.85) + 0.45,
            strwidth(headings, units = "inches", cex = 0.95, font = 2) + 0.3)
par(mai = c(0.9, left, 1.0, 0.4), xaxs = "i", yaxs = "i")

lim <- range(log10(res$ratio), 0)
lim <- c(floor(lim[1] * 2) / 2 - 0.15, ceiling(lim[2] * 2) / 2 + 0.25)
plot.new()
plot.window(xlim = lim, ylim = c(at + 0.5, 0))
ticks <- as.vector(outer(c(1, 2, 5), 10^(-3:5)))
ticks <- ticks[log10(ticks) >= lim[1] & log10(ticks) <= lim[2]]
abline(v = log10(ticks), col = "grey88")
rect(0, y - 0.42, log10(res$ratio), y + 0.42, col = palette[package_of], border = NA)
abline(v = 0, col = "grey20", lwd = 2)
value <- ifelse(res$ratio >= 10, sprintf("%.0f", res$ratio), sprintf("%.2f", res$ratio))
text(log10(res$ratio), y, value, pos = ifelse(res$ratio >= 1, 4, 2), cex = 0.75,
     offset = 0.25)
axis(1, at = log10(ticks), labels = format(ticks, scientific = FALSE, drop0trailing = TRUE,
                                           trim = TRUE), cex.axis = 0.9)
axis(3, at = log10(ticks), labels = FALSE, tcl = -0.3)
mtext("speed-up = peer's median time / quillet's (log scale; right of the line at 1: quillet faster)",
      side = 1, line = 2.5, cex = 0.9)
for (l in label_y) mtext(l$text, side = 2, at = l$y, line = 0.4, las = 1, cex = 0.9 * 0.85)
x_left <- grconvertX(0.01, "ndc", "user")
text(x_left, heading_y, headings, adj = c(0, 0.5), xpd = NA, font = 2, cex = 0.95)
title_line <- sprintf("quillet against jsonlite, yyjsonr and RcppSimdJson: speed-up per workload")
mtext(title_line, side = 3, line = 3.3, font = 2, cex = 1.1, adj = 0,
      at = grconvertX(0.01, "ndc", "user"))
measured <- if (!is.null(res$date)) sprintf("measured %s on %s", res$date[1], res$machine[1]) else ""
mtext(measured, side = 3, line = 2.2, cex = 0.85, adj = 0, at = grconvertX(0.01, "ndc", "user"))
legend(grconvertX(0.99, "ndc", "user"), grconvertY(1 - 0.1 / (height / 110), "ndc", "user"),
       legend = names(palette), fill = palette, border = NA, horiz = TRUE, bty = "n",
       xjust = 1, yjust = 1, xpd = NA, cex = 0.9)
par(op)
invisible(dev.off())
cat("chart written to", out, "\n")
