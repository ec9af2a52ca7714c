\name{from_json}
\alias{from_json}
\title{Convert JSON Text to R Values}
\description{
  Parses one JSON text and converts it to R: \code{null} becomes
  \code{NULL}, numbers, strings and booleans become vectors of length one,
  objects become named lists, and arrays become atomic vectors, data frames,
  matrices, arrays or lists according to the simplification switches.
}
\usage{
from_json(txt, simplifyVector = TRUE,
          simplifyDataFrame = simplifyVector,
          simplifyMatrix = simplifyVector)
}
\arguments{
  \item{txt}{the JSON text: one string, or a character vector of lines (as
    \code{\link{readLines}} returns them), which are joined with line feeds.
    Strings in any declared encoding are translated to UTF-8 first;
    unmarked strings are taken in the native encoding, except in the C
    (POSIX) locale, whose ASCII holds no other byte: there they are taken as
    UTF-8, as text read from a UTF-8 file with \code{\link{readLines}} is.}
  \item{simplifyVector}{\code{TRUE} or \code{FALSE}: arrays of scalars of
    compatible kinds become atomic vectors. When \code{FALSE}, no
    simplification of any kind is made.}
  \item{simplifyDataFrame}{\code{TRUE} or \code{FALSE}: arrays of objects
    become data frames (only together with \code{simplifyVector}).}
  \item{simplifyMatrix}{\code{TRUE} or \code{FALSE}: arrays of equal-length
    arrays become matrices, and deeper rectangular nests become arrays (only
    together with \code{simplifyVector}).}
}
\details{
  Numbers without a fraction or negative exponent that fit R's integers
  (-2147483647 to 2147483647) become integers; all others become doubles.
  Strings and names are marked as UTF-8.

  Only the first element of an array decides which simplification is tried:
  \itemize{
    \item a scalar first: an atomic vector when every element is a scalar,
      nulls become \code{NA}; logicals do not mix with numbers or strings,
      numbers do not mix with strings, integers and doubles give doubles; an
      array of nulls stays a list.
    \item an object first: a data frame when every element is an object
      whose values are scalars; one column per distinct key in order of first
      appearance, missing keys and nulls become \code{NA}; a column may mix
      integers and doubles, but no other kinds. A frame of more than
      \eqn{2^{24}}{2^24} cells (rows times columns) in which fewer than one
      cell in 64 would hold a value is not made: records that share so few
      keys stay a list, as the frame would need memory out of all proportion
      to the text.
    \item an array first: a matrix (rows are the inner arrays) or array when
      the nest is rectangular, at most 64 levels deep, with compatible
      scalars at the bottom; cells are stored in R's column-major order.
  }
  A simplification that does not apply silently leaves a list.

  Values that repeat within one document (scalars inside lists, the names
  of objects with the same keys, and objects of up to eight members whose
  values are all scalars or empty arrays) are made once and shared between
  the places they occur, as R shares its own constants. They are marked so
  that R copies them before any change, so the result behaves exactly as one
  made of separate copies, and takes less memory.

  Errors: \code{"txt must be one JSON string"},
  \code{"simplifyMatrix must be TRUE or FALSE"} (and likewise for the other
  switches, checked in the order \code{simplifyMatrix},
  \code{simplifyDataFrame}, \code{simplifyVector}),
  \code{"invalid JSON input"} (see \code{\link{validate_json}} for the
  accepted dialect), \code{"JSON strings containing \\u0000 cannot be
  represented in R"} and \code{"out of memory while reading JSON"} (the
  parsed document did not fit in memory; R's own allocations fail with R's
  messages). A long conversion can be interrupted.
}
\section{Lazy character vectors}{
  With \code{options(quillet.lazy_strings = TRUE)}, every character vector
  of 1024 or more elements in a result (a simplified array of strings, a
  data frame column, a matrix or array of strings) is made lazily, by
  \code{from_json}, \code{\link{read_json}}, \code{\link{from_ndjson}} and
  \code{\link{read_ndjson}} alike. Such a vector keeps a packed copy of its
  own decoded strings (their bytes plus 12 bytes per element, in memory
  outside R's heap, which \code{gc()} does not count) and makes an
  element's R string when R first asks for it, keeping it for later
  requests. Nothing else stays alive with it: not the JSON text or the
  file, nor the rest of the parsed document. Anything that needs the whole
  vector at once (\code{order()}, \code{match()}, code that takes the
  vector's data pointer) and any change of an element make every element and
  free the packed copy; otherwise it is freed when the vector is garbage
  collected. \code{x <- x[]} replaces a lazy vector \code{x} by a plain
  copy.

  A lazy vector is \code{identical()} to the plain one and behaves as one
  in R: it is copied and modified like one, and saved (\code{saveRDS()},
  \code{serialize()}) as a plain character vector. Every string is checked
  while the text is read, with the errors above, so making an element can
  fail only for lack of memory.

  Laziness is off by default (the option unset, or \code{FALSE}); any
  other value than \code{TRUE}, \code{FALSE} or \code{NULL} fails with
  \code{"option quillet.lazy_strings must be TRUE or FALSE"}. It makes the
  read of string-heavy JSON several times faster (on 10^6 distinct strings
  about 7 times) and its memory smaller until the strings are used; reading
  and then using every string takes about as long as a plain read, with
  the packed copy held besides the strings until the vector is collected.
  Native code that reads a character vector's elements from threads other
  than R's own cannot be given a lazy vector.
}
\value{
  The R value of the document.
}
\seealso{
  \code{\link{read_json}} for files, \code{\link{from_ndjson}} for
  newline-delimited records.
}
\examples{
from_json('[1, 2, null]')
from_json('[{"a": 1, "b": "x"}, {"a": 2}]')
from_json('[[1, 2, 3], [4, 5, 6]]')
from_json('{"a": [1, 2], "b": null}')
str(from_json('[1, 2]', simplifyVector = FALSE))
}
