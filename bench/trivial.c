/* SPDX-License-Identifier: MIT */
/* The cheapest program there is: the baseline for the cost of starting a process. */
int main(void)
{
    return 0;
}
